// What an action that can be abandoned tells its caller. A status message
// ends the action that showed it and every action that called that one, up
// to the main loop, which starts its next pass; a stop key in a full send
// queue does the same without a message. Each caller passes `abandoned`
// straight back up; the compiler flags a result left unchecked.
#pragma once

#include <cstdint>

enum class [[nodiscard]] Flow : uint8_t { carry_on, abandoned };
