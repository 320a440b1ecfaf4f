#pragma once
// Every text the system shows, logs or replies is looked up here by its id.
// The built-in texts are data in strings/*.inc; a language pack can put its
// own table in front of them.
#include <cstddef>
#include <string>

namespace bv::res {

struct StringEntry {
    unsigned id;
    const char* text;
};

// The text with that id: the language pack's, else the built-in one, else "".
std::string LoadString(unsigned id);
bool HasString(unsigned id);
// The built-in text, whatever language pack is in front of it.
std::string BuiltInString(unsigned id);

// Puts a language pack's table in front of the built-in texts; the table must
// outlive every lookup (packs stay loaded for the whole run). nullptr removes it.
// Called at start-up, before any worker thread exists.
void SetLanguageTable(const StringEntry* entries, std::size_t count);

} // namespace bv::res
