#include "templates/builtin/AzCatalogue.hpp"

#include "embedded/az_catalogue.hpp"
#include "templates/builtin/CompactTemplateData.hpp"

#include <string>

namespace corvane::TemplateLibrary {
namespace {

std::vector<Template> buildSlice(int part) {
    return readCompactTemplates(azCatalogueSliceData(part), "az_slice" + std::to_string(part));
}

} // namespace

std::string_view azCatalogueSliceData(int part) {
    switch (part) {
    case 1: return embedded::az_slice1_json();
    case 2: return embedded::az_slice2_json();
    case 3: return embedded::az_slice3_json();
    case 4: return embedded::az_slice4_json();
    case 5: return embedded::az_slice5_json();
    case 6: return embedded::az_slice6_json();
    default: return {};
    }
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
