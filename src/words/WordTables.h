// The English words from which dialog titles and confirmations are built ("Select" + ...). Every
// window reads the same words by the same indices; translations of the interface never touch them.
#pragma once

#include <array>
#include <string_view>

extern const std::array<std::string_view, 72> ActionWords;
extern const std::array<std::string_view, 100> NounWords;
extern const std::array<std::string_view, 37> StateWords;
extern const std::array<std::string_view, 21> LinkWords;

enum class TWordTable { Action, Noun, State, Link };

// The one lookup of a word by table and index: the word, or an empty view for an index outside the
// table, so that a wrong index shows as a missing word instead of reading past the table.
std::string_view LookupWord(TWordTable table, int index);
