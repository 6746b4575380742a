#include "JackMessages.h"

#include <dlfcn.h>

namespace tavlin::media
{

namespace
{
void ignore (const char*) {}
} // namespace

bool JackMessages::silence()
{
    // The same library the framework loads when it scans; it stays loaded, as the framework keeps it.
    static void* const library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return false;

    using SetFunction = void (*) (void (*) (const char*));
    const auto setError = reinterpret_cast<SetFunction> (dlsym (library, "jack_set_error_function"));
    const auto setInfo = reinterpret_cast<SetFunction> (dlsym (library, "jack_set_info_function"));

    if (setError == nullptr || setInfo == nullptr)
        return false;

    setError (ignore);
    setInfo (ignore);
    return true;
}

} // namespace tavlin::media
