find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest)
find_package(benchmark)
find_package(OpenCV REQUIRED COMPONENTS core imgproc photo objdetect dnn)

pkg_check_modules(CORVANE_PKG REQUIRED IMPORTED_TARGET
  cairo pangocairo pangoft2 harfbuzz freetype2 fontconfig
  libpng libjpeg libwebp libwebpmux libwebpdemux lcms2
  expat zlib)

# libheif's and libtiff's headers only: the libraries are opened on first use
# (src/codecs/HeifLibrary.cpp, src/codecs/TiffLibrary.cpp).
pkg_check_modules(CORVANE_HEIF REQUIRED libheif libtiff-4)
# FFmpeg's, Tesseract's, librsvg's and libcurl's headers only, likewise
# (src/codecs/FfmpegLibrary.cpp, src/imaging/TesseractLibrary.cpp,
# src/svg/RsvgLibrary.cpp, src/brand/CurlLibrary.cpp); OpenCV's too
# (src/base/OpenCvLibrary.cpp): a program that calls OpenCV beyond what that
# file forwards links ${OpenCV_LIBS} itself. exiv2's and ICU's likewise
# (src/codecs/Exiv2Library.cpp, src/base/IcuLibrary.cpp).
pkg_check_modules(CORVANE_OPENED_ON_USE REQUIRED
  libavformat libavcodec libavutil libswscale libswresample libavfilter tesseract librsvg-2.0 libcurl exiv2
  icu-uc icu-i18n)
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

add_library(corvane_deps INTERFACE)
target_link_libraries(corvane_deps INTERFACE
  PkgConfig::CORVANE_PKG ${GIF_LIBRARY} nlohmann_json::nlohmann_json Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(corvane_deps SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS} ${GIF_INCLUDE_DIR} ${CORVANE_HEIF_INCLUDE_DIRS}
  ${CORVANE_OPENED_ON_USE_INCLUDE_DIRS})
