#include "base/IcuLibrary.hpp"
#include "base/OpenCvLibrary.hpp"
#include "base/SharedLibrary.hpp"
#include "codecs/Exiv2Library.hpp"
#include "codecs/ImageMetadata.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace corvane {
namespace {

// A renamed or removed function in another build of a library fails here
// rather than at a user's call.
TEST(ForwardedFunctions, EveryOneIsInTheInstalledLibraries) {
    for (const std::vector<ForwardedFunction>& functions : {openCvFunctions(), exiv2Functions(), icuFunctions()}) {
        ASSERT_GT(functions.size(), 15u);
        std::set<std::string> symbols;
        for (const ForwardedFunction& f : functions) {
            EXPECT_TRUE(symbols.insert(f.symbol).second) << f.symbol << " is forwarded twice";
            const SharedLibrary library(f.soname);
            ASSERT_TRUE(library.loaded()) << f.soname;
            EXPECT_NE(library.symbol(f.symbol.c_str()), nullptr) << f.symbol << " is not in " << f.soname;
        }
    }
}

// exiv2's own error, recognised without its type information, is what
// becomes the metadata writer's message.
TEST(Exiv2Library, ItsErrorsAreKnownAsExiv2s) {
    ImageMetadata metadata;
    metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    try {
        embedMetadata("not an image at all", metadata);
        ADD_FAILURE() << "metadata was written into no image";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("metadata could not be written: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(isExiv2Error(std::runtime_error("not exiv2's")));
}

} // namespace
} // namespace corvane
