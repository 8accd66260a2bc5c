#include "sealedexec/config.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "sealedexec/json_reader.h"

namespace sealedexec {
namespace {

using process::MaybeError;

/// What a value is, with its article, for type errors.
std::string_view kindOf(char first) {
  switch (first) {
    case '"': return "a string";
    case '{': return "an object";
    case '[': return "an array";
    case 't': case 'f': return "a boolean";
    case 'n': return "null";
    default: return "a number";
  }
}

process::Error wrongType(char first, std::string_view field, std::string_view type) {
  return process::errorf("cannot decode %s into %s of type %s", {kindOf(first), field, type});
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Whether `key` names `field` without regard to ASCII case, a long s standing for an s.
bool foldEquals(std::string_view key, std::string_view field) {
  static constexpr std::string_view kLongS = "\xC5\xBF";
  size_t k = 0;
  for (char f : field) {
    if (asciiLower(f) == 's' && key.substr(k, kLongS.size()) == kLongS) {
      k += kLongS.size();
    } else if (k < key.size() && asciiLower(key[k]) == asciiLower(f)) {
      ++k;
    } else {
      return false;
    }
  }
  return k == key.size();
}

/// The index of the field that `key` names, an exact match first; -1 for none.
int matchField(std::string_view key, std::initializer_list<std::string_view> fields) {
  int i = 0;
  for (auto f : fields) {
    if (key == f) return i;
    ++i;
  }
  i = 0;
  for (auto f : fields) {
    if (foldEquals(key, f)) return i;
    ++i;
  }
  return -1;
}

/// `key` cut to at most kSkippedKeyShown bytes, at the start of a UTF-8 sequence, with "…" after
/// a cut: a warning names the member without repeating a key of any length.
std::string shownKey(std::string_view key) {
  if (key.size() <= kSkippedKeyShown) return std::string(key);
  size_t end = kSkippedKeyShown;
  while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
  return std::string(key.substr(0, end)) + "\u2026";
}

/// Notes the skipped members in a SkippedMembers, when there is one to fill.
class SkipRecorder {
 public:
  explicit SkipRecorder(SkippedMembers* out) : out_(out) {}

  /// `key` was skipped in the document itself (`element` -1) or in that element of "Environment".
  void skipped(std::string_view key, long element) {
    if (out_ == nullptr) return;
    std::string shown = shownKey(key);
    for (const SkippedMember& m : out_->members) {
      if ((m.element < 0) == (element < 0) && m.key == shown) return;
    }
    if (out_->members.size() < kSkippedMembersKept) {
      out_->members.push_back({std::move(shown), element});
    } else {
      ++out_->more;
    }
  }

 private:
  SkippedMembers* out_;
};

/// Decodes the members of the object at the cursor, handing each to `member(index, depth)`;
/// members that match none of `fields` are skipped and told to `recorder` as of `element`.
/// `depth` is the object's own nesting.
template <class Member>
MaybeError decodeMembers(JsonReader& reader, size_t depth, std::initializer_list<std::string_view> fields,
                         SkipRecorder& recorder, long element, Member member) {
  reader.consume('{');
  if (reader.consume('}')) return std::nullopt;
  std::string key;
  do {
    if (auto err = reader.readKey(key)) return err;
    int field = matchField(key, fields);
    if (field < 0) recorder.skipped(key, element);
    MaybeError err = field < 0 ? reader.skipValue(depth) : member(field);
    if (err) return err;
  } while (reader.consume(','));
  reader.consume('}');
  return std::nullopt;
}

MaybeError decodeText(JsonReader& reader, std::string& text, std::string_view field) {
  char first = reader.peek();
  if (first == 'n') return reader.skipValue(0);
  if (first != '"') return wrongType(first, field, "string");
  return reader.readString(text);
}

MaybeError decodeElement(JsonReader& reader, EnvironmentValue& element, SkipRecorder& recorder, long index) {
  char first = reader.peek();
  if (first == 'n') return reader.skipValue(0);
  if (first != '{') return wrongType(first, "Config.Environment element", "object");
  return decodeMembers(reader, 3, {"Name", "Value"}, recorder, index, [&](int field) {
    return field == 0 ? decodeText(reader, element.Name, "EnvironmentValue.Name")
                      : decodeText(reader, element.Value, "EnvironmentValue.Value");
  });
}

/// Decodes over `list`: the new length is this array's, and an element keeps what an earlier
/// occurrence gave the same position unless this one sets it.
MaybeError decodeEnvironment(JsonReader& reader, std::vector<EnvironmentValue>& list, SkipRecorder& recorder) {
  char first = reader.peek();
  if (first == 'n') return reader.skipValue(0);
  if (first != '[') return wrongType(first, "Config.Environment", "array");
  reader.consume('[');
  size_t count = 0;
  if (!reader.consume(']')) {
    do {
      if (count == list.size()) list.emplace_back();
      if (auto err = decodeElement(reader, list[count], recorder, static_cast<long>(count))) return err;
      ++count;
    } while (reader.consume(','));
    reader.consume(']');
  }
  list.resize(count);
  return std::nullopt;
}

}  // namespace

process::Result<Config> decodeConfig(std::string_view text, SkippedMembers* skipped) {
  // The whole text is checked first, so a fault of syntax anywhere is reported before a value
  // of the wrong type, and the decoding below meets only well-formed JSON.
  if (auto err = checkJson(text)) return *err;
  JsonReader reader(text);
  Config config;
  char first = reader.peek();
  if (first == 'n') return config;
  if (first != '{') return wrongType(first, "Config", "object");
  SkipRecorder recorder(skipped);
  MaybeError err = decodeMembers(reader, 1, {"Environment", "Stdin"}, recorder, -1, [&](int field) {
    return field == 0 ? decodeEnvironment(reader, config.Environment, recorder)
                      : decodeText(reader, config.Stdin, "Config.Stdin");
  });
  if (err) return *err;
  return config;
}

}  // namespace sealedexec
