#pragma once

#include "ZBuffer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavlin::test
{

/** Whether a processor reads a block from one buffer and writes it to another, or works on one buffer. */
enum class Placement
{
    separate,
    inPlace
};

/** Feeds x block by block, the last block padded with silence, and returns the output of every block (x's
    length rounded up to whole blocks). step (in, out) processes one block of blockSize samples from in into
    out; in place, both are the same buffer.
*/
template <typename Step>
std::vector<float> runBlocks (const std::vector<float>& x, int blockSize, Placement placement, Step&& step)
{
    vesk::ZBuffer in (blockSize, "in"), separateOut (blockSize, "out");
    auto& out = placement == Placement::inPlace ? in : separateOut;
    std::vector<float> y;
    y.reserve ((x.size() / (size_t) blockSize + 1) * (size_t) blockSize);

    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        in.clear();
        const auto n = std::min ((size_t) blockSize, x.size() - start);
        std::copy_n (x.begin() + (long) start, n, in.getData());
        step (in, out);
        y.insert (y.end(), out.getData(), out.getData() + blockSize);
    }

    return y;
}

namespace detail
{
template <typename Processor, typename = void>
struct TakesBufferReferences : std::false_type
{
};

template <typename Processor>
struct TakesBufferReferences<Processor, std::void_t<decltype (std::declval<Processor&>().process (
                                            std::declval<vesk::ZBuffer&>(), std::declval<vesk::ZBuffer&>(), 0))>>
    : std::true_type
{
};

template <typename Processor, typename = void>
struct TakesBufferPointersAndCount : std::false_type
{
};

template <typename Processor>
struct TakesBufferPointersAndCount<Processor, std::void_t<decltype (std::declval<Processor&>().process (
                                                  std::declval<vesk::ZBuffer*>(), std::declval<vesk::ZBuffer*>(), 0))>>
    : std::true_type
{
};
} // namespace detail

/** Runs one block through a processor's process(), whether it takes its buffers by reference or by pointer,
    with the block's length (in samples) or without.
*/
template <typename Processor>
void processBlock (Processor& processor, vesk::ZBuffer& in, vesk::ZBuffer& out, int blockSize)
{
    if constexpr (detail::TakesBufferReferences<Processor>::value)
        processor.process (in, out, blockSize);
    else if constexpr (detail::TakesBufferPointersAndCount<Processor>::value)
        processor.process (&in, &out, blockSize);
    else
        processor.process (&in, &out);
}

/** Feeds x to a processor block by block (see runBlocks()) and returns its output, as long as x. */
template <typename Processor>
std::vector<float> runThrough (Processor& processor, const std::vector<float>& x, int blockSize,
                               Placement placement = Placement::separate)
{
    auto y = runBlocks (x, blockSize, placement,
                        [&] (vesk::ZBuffer& in, vesk::ZBuffer& out) { processBlock (processor, in, out, blockSize); });
    y.resize (x.size());
    return y;
}

/** The largest |out[t + delay] - gain * expected[t]| for t from `from` up to `to` (excluded), delay in samples:
    how far a processor's output strays from what it should pass on late by its latency.
*/
inline float maxDelayedError (const std::vector<float>& out, const std::vector<float>& expected, int delay, int from,
                              int to, float gain = 1.0f)
{
    float worst = 0.0f;

    for (int t = from; t < to; ++t)
        worst = std::max (worst, std::abs (out[(size_t) (t + delay)] - gain * expected[(size_t) t]));

    return worst;
}

} // namespace tavlin::test
