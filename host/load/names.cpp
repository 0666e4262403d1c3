/*
 * Turns host numbers, element kinds and host variables into the words the host shows the user. Hex
 * pads with zeros through snprintf, and an element's name is its kind's word followed by its
 * resource id. The variable words come from the HOST_VARIABLES table. A compile-time check makes
 * each entry give one number per "{}" in its meaning and unit. On the first call each entry's
 * "{}"s are filled in order, meaning first and then unit, and the result is kept for later lookups
 * by id.
 */
#include "host/load/names.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "host/load/input.h"

namespace gaugehost {

std::string Hex(uint64_t value, int digits) {
  char buffer[24];
  // The width comes from `digits`: value 0x1A with digits 4 gives "0x001A", and digits 0 gives
  // "0x1A". A wider value is never cut.
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case ELEMENT_STATIC_IMAGE: return "static image";
    case ELEMENT_NEEDLE: return "needle";
    case ELEMENT_SPRITE: return "sprite";
    default: return "element";
  }
}

bool KnownElementKind(int32_t kind) {
  return kind == ELEMENT_STATIC_IMAGE || kind == ELEMENT_NEEDLE || kind == ELEMENT_SPRITE;
}

std::string ElementName(int32_t kind, uint32_t resource_id) {
  return std::string(KindName(kind)) + " " + std::to_string(resource_id);
}

namespace {

constexpr size_t Placeholders(const char* text) {
  size_t n = 0;
  // text[1] is read only when text[0] is not the terminator, so at worst it is the terminator
  // itself.
  for (; *text; ++text) n += text[0] == '{' && text[1] == '}';
  return n;
}

#define HOST_VARIABLE_NUMBERS(...) \
  { __VA_ARGS__ }
// The parenthesised numbers become a braced list whose size can be counted; meaning "{} above"
// with numbers (1000) gives 1 == 1.
#define HOST_VARIABLE_CHECK(name, id, meaning, unit, short_unit, step, numbers)         \
  static_assert(Placeholders(meaning) + Placeholders(unit) ==                           \
                    std::initializer_list<double> HOST_VARIABLE_NUMBERS numbers.size(), \
                #name ": one number for each {} of its words");
HOST_VARIABLES(HOST_VARIABLE_CHECK)
#undef HOST_VARIABLE_CHECK

// `text` with each "{}" replaced by the next number from `number` on, as short as reads sensibly ("1.2544").
std::string Quoting(const char* text, const double*& number) {
  std::string words = text;
  // The search resumes after the inserted digits, so a number is never searched again for "{}".
  for (size_t at = words.find("{}"); at != std::string::npos; at = words.find("{}", at)) {
    const std::string shown = FormatNumber(*number++, 6);
    words.replace(at, 2, shown);
    at += shown.size();
  }
  return words;
}

VariableWords Worded(int32_t id, const char* meaning, const char* unit, const char* short_unit, double step,
                     std::initializer_list<double> numbers) {
  // `next` is passed by reference to both calls, so the unit takes the numbers the meaning left
  // over.
  const double* next = numbers.begin();
  std::string m = Quoting(meaning, next);
  std::string u = Quoting(unit, next);
  return {id, std::move(m), std::move(u), short_unit, step};
}

}  // namespace

const std::vector<VariableWords>& AllVariableWords() {
#define HOST_VARIABLE_WORDS(name, id, meaning, unit, short_unit, step, numbers) \
  Worded(id, meaning, unit, short_unit, step, HOST_VARIABLE_NUMBERS numbers),
  // Built once on the first call, so pointers that FindVariableWords returns stay valid for the
  // program's life.
  static const std::vector<VariableWords> words = {HOST_VARIABLES(HOST_VARIABLE_WORDS)};
#undef HOST_VARIABLE_WORDS
#undef HOST_VARIABLE_NUMBERS
  return words;
}

const VariableWords* FindVariableWords(int32_t id) {
  for (const VariableWords& v : AllVariableWords())
    if (v.id == id) return &v;
  return nullptr;
}

}  // namespace gaugehost
