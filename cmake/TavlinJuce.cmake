# Compiles the JUCE modules once, into two static libraries that every target shares:
#   tavlin_juce_core: core, events, data structures, audio basics, formats and devices (no GUI)
#   tavlin_juce_gui:  graphics, GUI, processors and utilities, on top of the core
# Every JUCE translation unit is compiled with the same settings, and each is told only of the modules of its
# own half and those below it: the core half knows no GUI module, so a program that links only the core half
# needs nothing of the GUI half. On Linux the core modules use a GUI module only where one is there to hand
# them work: juce_audio_devices.h brings in juce_graphics, and the application start in juce_events runs the
# web view's page process, which the application's main() starts itself (Source/app/Main.cpp). The class layouts
# of the core modules do not depend on it, so both halves agree.

# The module sources must be the version the package was found at: the workarounds in platform/ use
# internals of the framework (their headers name which) that any other version may have changed.
file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" TAVLIN_JUCE_VERSION_LINES
     REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+")
set(TAVLIN_JUCE_SOURCES_VERSION)
foreach(part IN ITEMS MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
  string(REGEX MATCH "JUCE_${part} +([0-9]+)" found "${TAVLIN_JUCE_VERSION_LINES}")
  list(APPEND TAVLIN_JUCE_SOURCES_VERSION "${CMAKE_MATCH_1}")
endforeach()
list(JOIN TAVLIN_JUCE_SOURCES_VERSION "." TAVLIN_JUCE_SOURCES_VERSION)
if(NOT TAVLIN_JUCE_SOURCES_VERSION VERSION_EQUAL TAVLIN_JUCE_VERSION)
  message(FATAL_ERROR "The JUCE modules in ${JUCE_MODULES_DIR} are version \"${TAVLIN_JUCE_SOURCES_VERSION}\", "
                      "not ${TAVLIN_JUCE_VERSION}: install juce-modules-source ${TAVLIN_JUCE_VERSION}, or check "
                      "the workarounds listed in CONTRIBUTING.md against the new version before changing it")
endif()
message(STATUS "JUCE ${TAVLIN_JUCE_SOURCES_VERSION} modules: ${JUCE_MODULES_DIR}")

set(TAVLIN_JUCE_CORE_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats
    juce_audio_devices)
set(TAVLIN_JUCE_GUI_MODULES juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors juce_audio_utils)

pkg_check_modules(TAVLIN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)
pkg_check_modules(TAVLIN_DEVICES REQUIRED IMPORTED_TARGET alsa)
# JACK (and the JACK interface of PipeWire) beside ALSA: only its headers are needed here, the framework loads
# the library when the program starts, so a system without it still runs on ALSA.
pkg_check_modules(TAVLIN_JACK REQUIRED jack)
pkg_check_modules(TAVLIN_CURL REQUIRED IMPORTED_TARGET libcurl)

set(TAVLIN_JUCE_DEFINITIONS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_WEB_BROWSER=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_INCLUDE_FLAC_CODE=0
  JUCE_INCLUDE_OGGVORBIS_CODE=0
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_LAME_AUDIO_FORMAT=1
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_USE_XRANDR=1
  JUCE_USE_XINERAMA=1
  JUCE_USE_XSHM=1
  JUCE_USE_XRENDER=1
  JUCE_USE_XCURSOR=1
  JUCE_PLUGINHOST_VST3=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_APPLICATION_NAME_STRING="Tavlin"
  JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")
set(TAVLIN_JUCE_CORE_AVAILABLE)
foreach(module IN LISTS TAVLIN_JUCE_CORE_MODULES)
  list(APPEND TAVLIN_JUCE_CORE_AVAILABLE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
set(TAVLIN_JUCE_GUI_AVAILABLE)
foreach(module IN LISTS TAVLIN_JUCE_GUI_MODULES)
  list(APPEND TAVLIN_JUCE_GUI_AVAILABLE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

function(tavlin_module_sources out)
  set(sources)
  foreach(module IN LISTS ARGN)
    file(GLOB module_sources "${JUCE_MODULES_DIR}/${module}/${module}*.cpp")
    list(APPEND sources ${module_sources})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

tavlin_module_sources(core_sources ${TAVLIN_JUCE_CORE_MODULES})
add_library(tavlin_juce_core STATIC ${core_sources})
target_include_directories(tavlin_juce_core SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
target_include_directories(tavlin_juce_core SYSTEM PRIVATE ${TAVLIN_JACK_INCLUDE_DIRS})
target_compile_definitions(tavlin_juce_core PUBLIC ${TAVLIN_JUCE_DEFINITIONS} ${TAVLIN_JUCE_CORE_AVAILABLE}
  $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1>)
target_link_libraries(tavlin_juce_core PUBLIC PkgConfig::TAVLIN_CODECS PkgConfig::TAVLIN_CURL PkgConfig::TAVLIN_DEVICES
  Threads::Threads ${CMAKE_DL_LIBS} rt)
set_target_properties(tavlin_juce_core PROPERTIES CXX_VISIBILITY_PRESET default)
if(TAVLIN_SANITIZE STREQUAL "address")
  # JUCE's FLAC reader shifts negative samples left, which C++20 defines and C++17 leaves to the
  # undefined-behaviour checks; every other check stays on for the framework too. Checked against 7.0.5
  # (juce_audio_formats/codecs/juce_FlacAudioFormat.cpp, FlacReader::useSamples); without this, the sanitizer
  # leg's FLAC reads (ProcessingAVPlayerTest, RealWorldFilesTest) show whether it is still needed.
  target_compile_options(tavlin_juce_core PRIVATE -fno-sanitize=shift-base)
endif()

if(TAVLIN_BUILD_APP)
  pkg_check_modules(TAVLIN_GUI_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig gtk+-3.0 webkit2gtk-4.0 libpng libjpeg)
  tavlin_module_sources(gui_sources ${TAVLIN_JUCE_GUI_MODULES})
  add_library(tavlin_juce_gui STATIC ${gui_sources})
  target_compile_definitions(tavlin_juce_gui PUBLIC ${TAVLIN_JUCE_GUI_AVAILABLE})
  target_link_libraries(tavlin_juce_gui PUBLIC tavlin_juce_core PkgConfig::TAVLIN_GUI_DEPS)
endif()
