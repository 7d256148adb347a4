#pragma once
// The ranges the rest of the program relies on, checked before settings are
// stored. Reading accepts anything that fits a field's width; this is where a
// 300 % font or a 1-minute interval is refused.

#include <vector>

#include "store/field_error.h"
#include "store/settings.h"

namespace vemora {

// Every problem, in a fixed order (care items water, eyes, movement first,
// then the other sections); empty when the settings pass. Changes nothing and
// never fails. The content of the work ranges is save_settings' own check.
std::vector<FieldError> validate_settings(const Settings& settings);

// The sizes the checks above leave open, with the bounds of
// store/text_limits.h: every text of the settings but the nickname (whose
// rule is its own) and the lists of work days and ranges. One entry per
// field past its bound, in the order of the record; a list of ranges past
// its bound gets one entry and its ranges are not looked at. The agent's
// command and arguments may not hold a NUL either. Empty for any settings a
// person could type.
std::vector<FieldError> check_settings_sizes(const Settings& settings);

}  // namespace vemora
