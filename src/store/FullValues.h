#pragma once
// Configuration values longer than their field: config.dat keeps each cut to
// its width (so that a reader of the record alone still finds a valid record),
// and the section [config.dat] of gavlin.ini keeps it whole under the field's
// name. A full value counts only while its start is what the record holds:
// when another tool changed the field, the record wins.
#include <string>
#include <vector>

#include "store/Records.h"
#include "store/Settings.h"

namespace gavlin {

inline const char* const kFullValuesSection = "config.dat";

// Puts the full value into every field of config (as read from the record)
// whose stored full value still matches it.
void ApplyFullValues(const Settings& settings, ConfigRecord& config);

// For a save: config holds the values as typed, of any length. Keeps in
// settings the full value of every field longer than its width and drops the
// others; a value longer than its width is trimmed of blanks first (in config
// too), so that the record and the full value start alike. Returns the names
// of the fields kept in full.
std::vector<std::string> KeepFullValues(Settings& settings, ConfigRecord& config);

}  // namespace gavlin
