#pragma once
// Owning handles for the objects Tesseract's C interface hands out, so that
// a throw while one is read (a string or list that cannot grow) releases it.
#include <tesseract/capi.h>

#include <memory>

namespace corvane {

struct TessBaseAPIRelease {
    void operator()(TessBaseAPI* api) const noexcept {
        TessBaseAPIEnd(api);
        TessBaseAPIDelete(api);
    }
};
struct TessResultIteratorRelease {
    void operator()(TessResultIterator* iterator) const noexcept { TessResultIteratorDelete(iterator); }
};
struct TessTextRelease {
    void operator()(char* text) const noexcept { TessDeleteText(text); }
};

using TessEngineHandle = std::unique_ptr<TessBaseAPI, TessBaseAPIRelease>;
using TessResultIteratorHandle = std::unique_ptr<TessResultIterator, TessResultIteratorRelease>;
using TessTextHandle = std::unique_ptr<char, TessTextRelease>;

} // namespace corvane
