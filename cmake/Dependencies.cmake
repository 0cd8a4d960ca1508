find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest)
find_package(benchmark)
find_package(OpenCV REQUIRED COMPONENTS core imgproc photo objdetect dnn)

# Each group is linked by the modules that include its headers (CMakeLists.txt).
pkg_check_modules(CORVANE_CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(CORVANE_TEXT REQUIRED IMPORTED_TARGET pangocairo pangoft2 harfbuzz freetype2 fontconfig)
pkg_check_modules(CORVANE_IMAGE_FORMATS REQUIRED IMPORTED_TARGET libpng libjpeg libwebp libwebpmux libwebpdemux lcms2)
pkg_check_modules(CORVANE_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(CORVANE_EXPAT REQUIRED IMPORTED_TARGET expat)

# libheif's and libtiff's headers only: the libraries are opened on first use
# (src/codecs/HeifLibrary.cpp, src/codecs/TiffLibrary.cpp).
pkg_check_modules(CORVANE_HEIF REQUIRED libheif libtiff-4)
# FFmpeg's, Tesseract's, librsvg's and libcurl's headers only, likewise
# (src/codecs/FfmpegLibrary.cpp, src/imaging/TesseractLibrary.cpp,
# src/svg/RsvgLibrary.cpp, src/brand/CurlLibrary.cpp); OpenCV's too
# (src/base/OpenCvLibrary.cpp): a program that calls OpenCV beyond what that
# file forwards links ${OpenCV_LIBS} itself. exiv2's and ICU's likewise
# (src/codecs/Exiv2Library.cpp, src/base/IcuLibrary.cpp).
pkg_check_modules(CORVANE_FFMPEG_HEADERS REQUIRED libavformat libavcodec libavutil libswscale libswresample libavfilter)
pkg_check_modules(CORVANE_TESSERACT_HEADERS REQUIRED tesseract)
pkg_check_modules(CORVANE_RSVG_HEADERS REQUIRED librsvg-2.0)
pkg_check_modules(CORVANE_CURL_HEADERS REQUIRED libcurl)
pkg_check_modules(CORVANE_EXIV2_HEADERS REQUIRED exiv2)
pkg_check_modules(CORVANE_ICU_HEADERS REQUIRED icu-uc icu-i18n)
# For the programs that use ICU beyond what IcuLibrary.cpp forwards: the
# article benchmark's and the article tests' reference extractors.
pkg_check_modules(CORVANE_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# The sanitizers check each call of a member of a polymorphic class against
# the class's type information, which for exiv2's and ICU's classes is in the
# libraries opened on use: the files that call such members are built
# without that check.
if(CORVANE_SANITIZE OR CORVANE_FUZZ)
  set_source_files_properties(
    ${CMAKE_SOURCE_DIR}/src/codecs/ImageMetadata.cpp
    ${CMAKE_SOURCE_DIR}/src/base/Unicode.cpp
    ${CMAKE_SOURCE_DIR}/src/base/WebAddress.cpp
    ${CMAKE_SOURCE_DIR}/src/sensitive/SensitivePatterns.cpp
    ${CMAKE_SOURCE_DIR}/src/brand/ArticleExtraction.cpp
    PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
# libcrypto likewise (src/base/CryptoLibrary.cpp); the end-to-end tests
# decode Base64 with it.
pkg_check_modules(CORVANE_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)

find_library(GIF_LIBRARY gif REQUIRED)
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)

# Header-only groups as targets, so a module names them like any other.
function(corvane_headers name)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${ARGN})
endfunction()
corvane_headers(corvane_opencv_headers ${OpenCV_INCLUDE_DIRS})
corvane_headers(corvane_gif ${GIF_INCLUDE_DIR})
target_link_libraries(corvane_gif INTERFACE ${GIF_LIBRARY})
corvane_headers(corvane_heif_headers ${CORVANE_HEIF_INCLUDE_DIRS})
corvane_headers(corvane_ffmpeg_headers ${CORVANE_FFMPEG_HEADERS_INCLUDE_DIRS})
corvane_headers(corvane_tesseract_headers ${CORVANE_TESSERACT_HEADERS_INCLUDE_DIRS})
corvane_headers(corvane_rsvg_headers ${CORVANE_RSVG_HEADERS_INCLUDE_DIRS})
corvane_headers(corvane_curl_headers ${CORVANE_CURL_HEADERS_INCLUDE_DIRS})
corvane_headers(corvane_exiv2_headers ${CORVANE_EXIV2_HEADERS_INCLUDE_DIRS})
corvane_headers(corvane_icu_headers ${CORVANE_ICU_HEADERS_INCLUDE_DIRS})
corvane_headers(corvane_crypto_headers ${CORVANE_CRYPTO_INCLUDE_DIRS})

# What every module has: the JSON library, threads and the loader.
add_library(corvane_core_deps INTERFACE)
target_link_libraries(corvane_core_deps INTERFACE nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS})

# Everything, for the test, benchmark and fuzz programs that reach into any of it.
add_library(corvane_deps INTERFACE)
target_link_libraries(corvane_deps INTERFACE corvane_core_deps PkgConfig::CORVANE_CAIRO PkgConfig::CORVANE_TEXT
  PkgConfig::CORVANE_IMAGE_FORMATS PkgConfig::CORVANE_ZLIB PkgConfig::CORVANE_EXPAT corvane_opencv_headers corvane_gif
  corvane_heif_headers corvane_ffmpeg_headers corvane_tesseract_headers corvane_rsvg_headers corvane_curl_headers
  corvane_exiv2_headers corvane_icu_headers corvane_crypto_headers)
