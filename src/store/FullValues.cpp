/*
 * Moves configuration values that are longer than their record fields between the config record
 * and a settings section. ApplyFullValues widens fields after a read, and KeepFullValues records
 * or clears them before a save.
 */
#include "store/FullValues.h"

#include "store/Text.h"

namespace gavlin {

void ApplyFullValues(const Settings& settings, ConfigRecord& config) {
    for (const auto& f : ConfigRecord::Fields) {
        const auto full = settings.get(kFullValuesSection, f.name);
        if (!full) continue;
        const auto width = static_cast<std::size_t>(f.width);
        std::string& field = config.*(f.member);
        // Both values are cut to the width and compared. A field that another tool changed
        // therefore keeps what its record holds.
        if (full->size() > width && FitField(*full, width) == FitField(field, width)) field = *full;
    }
}

std::vector<std::string> KeepFullValues(Settings& settings, ConfigRecord& config) {
    std::vector<std::string> kept;
    for (const auto& f : ConfigRecord::Fields) {
        std::string& field = config.*(f.member);
        if (TrimRight(field).size() > static_cast<std::size_t>(f.width)) field = Trim(field);
        if (field.size() > static_cast<std::size_t>(f.width)) {
            settings.set(kFullValuesSection, f.name, field);
            kept.emplace_back(f.name);
        } else {
            settings.erase(kFullValuesSection, f.name);
        }
    }
    return kept;
}

}  // namespace gavlin
