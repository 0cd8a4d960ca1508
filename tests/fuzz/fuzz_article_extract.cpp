// Web page text as a fetch hands it over: extraction, then the slide plan.
#include "brand/ArticleIngest.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ai = corvane::ArticleIngest;
    try {
        const ai::Article article =
            ai::extract(std::string_view(reinterpret_cast<const char*>(data), size), "https://example.com/article");
        const auto slides = ai::plan(article, 20);
        if (slides.size() < 2 || slides.size() > 20) __builtin_trap();
    } catch (const ai::ArticleIngestError&) {
    }
    return 0;
}
