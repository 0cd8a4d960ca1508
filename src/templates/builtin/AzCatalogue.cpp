#include "templates/builtin/AzCatalogue.hpp"

#include "base/EmbeddedData.hpp"
#include "templates/builtin/CompactTemplateData.hpp"

#include <mutex>
#include <string>

namespace corvane::TemplateLibrary {

std::string_view azCatalogueTableData(std::string_view table) {
    for (std::string_view name : kAzCatalogueTables)
        if (name == table) return embeddedData(std::string(name) + ".json").value_or(std::string_view{});
    return {};
}

// The first reader of a table builds it, readers arriving meanwhile wait,
// later reads take no lock.
const std::vector<Template>& azCatalogueTable(std::string_view table) {
    struct Built {
        std::once_flag once;
        std::vector<Template> templates;
    };
    static std::array<Built, kAzCatalogueTables.size()> tables;
    static const std::vector<Template> none;
    for (std::size_t i = 0; i < kAzCatalogueTables.size(); ++i) {
        if (kAzCatalogueTables[i] != table) continue;
        std::call_once(tables[i].once, [&] {
            tables[i].templates = readCompactTemplates(azCatalogueTableData(table), std::string(table));
        });
        return tables[i].templates;
    }
    return none;
}

const std::vector<Template>& azCatalogue() {
    static const std::vector<Template> catalogue = [] {
        // Tables are built in order; none of them reads the catalogue.
        std::vector<Template> all;
        for (std::string_view table : kAzCatalogueTables) {
            const std::vector<Template>& templates = azCatalogueTable(table);
            all.insert(all.end(), templates.begin(), templates.end());
        }
        return all;
    }();
    return catalogue;
}

} // namespace corvane::TemplateLibrary
