#pragma once

namespace hq5n::language {

// Makes the program speak its user's language, if a catalogue for it is at hand.
void UseUsersLanguage();

} // namespace hq5n::language
