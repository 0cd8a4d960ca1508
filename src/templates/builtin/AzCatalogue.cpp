#include "templates/builtin/AzCatalogue.hpp"

#include "base/EmbeddedData.hpp"
#include "templates/builtin/CompactTemplateData.hpp"

#include <string>

namespace corvane::TemplateLibrary {
namespace {

std::vector<Template> buildSlice(int part) {
    return readCompactTemplates(azCatalogueSliceData(part), "az_slice" + std::to_string(part));
}

} // namespace

std::string_view azCatalogueSliceData(int part) {
    if (part < 1 || part > 6) return {};
    return embeddedData("az_slice" + std::to_string(part) + ".json").value_or(std::string_view{});
}

// Function-local statics: the first reader builds the list, readers arriving
// meanwhile wait, later reads take no lock.
const std::vector<Template>& azCataloguePart1() {
    static const std::vector<Template> slice = buildSlice(1);
    return slice;
}
const std::vector<Template>& azCataloguePart2() {
    static const std::vector<Template> slice = buildSlice(2);
    return slice;
}
const std::vector<Template>& azCataloguePart3() {
    static const std::vector<Template> slice = buildSlice(3);
    return slice;
}
const std::vector<Template>& azCataloguePart4() {
    static const std::vector<Template> slice = buildSlice(4);
    return slice;
}
const std::vector<Template>& azCataloguePart5() {
    static const std::vector<Template> slice = buildSlice(5);
    return slice;
}
const std::vector<Template>& azCataloguePart6() {
    static const std::vector<Template> slice = buildSlice(6);
    return slice;
}

const std::vector<Template>& azCatalogue() {
    static const std::vector<Template> catalogue = [] {
        // Slices are built in order 1 to 6; none of them reads the catalogue.
        const std::vector<const std::vector<Template>*> slices{&azCataloguePart1(), &azCataloguePart2(),
                                                               &azCataloguePart3(), &azCataloguePart4(),
                                                               &azCataloguePart5(), &azCataloguePart6()};
        std::size_t total = 0;
        for (const auto* slice : slices) total += slice->size();
        std::vector<Template> all;
        all.reserve(total);
        for (const auto* slice : slices) all.insert(all.end(), slice->begin(), slice->end());
        return all;
    }();
    return catalogue;
}

} // namespace corvane::TemplateLibrary
