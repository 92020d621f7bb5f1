/*
 * Searches an XMP payload as plain text, with no XML parser, for container items and their
 * attributes. Values are recorded as offsets from the start of the payload, so that a length can
 * later be replaced by splicing new digits over the old ones. Reading gives up on the whole packet
 * when a length or padding cannot be accounted for. A splice may change the payload's size, which
 * makes the offsets of items behind it stale.
 */
#include "metadata/xmp_container.h"

#include <cstring>
#include <string_view>

namespace plorvex {

namespace {

// The explicit size of 29 includes the closing zero byte, which a view made from the literal alone
// would leave out.
constexpr std::string_view xmp_identifier{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view item_element = "<Container:Item";
constexpr std::string_view semantic_name = "Item:Semantic";
constexpr std::string_view mime_name = "Item:Mime";
constexpr std::string_view length_name = "Item:Length";
constexpr std::string_view padding_name = "Item:Padding";
constexpr uint64_t max_length_value = UINT64_C(1) << 53;  // far beyond any file, without overflow

struct AttributeValue {
  size_t at = 0;  // offset of the value, after the quote
  size_t size = 0;
};

// Counts every occurrence in the text, in closing tags too, as a cross-check on the attributes
// actually read.
size_t count_of(std::string_view text, std::string_view name) {
  size_t count = 0;
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) ++count;
  return count;
}

// name="value" or name='value' inside element; none when absent or unterminated.
std::optional<AttributeValue> find_attribute(std::string_view element, size_t element_at,
                                             std::string_view name) {
  // Only the first occurrence of the name is tried. If anything but spaces, tabs and an equals
  // sign comes between it and the quote, the attribute counts as absent.
  const size_t at = element.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  size_t pos = at + name.size();
  while (pos < element.size() && (element[pos] == ' ' || element[pos] == '\t')) ++pos;
  if (pos >= element.size() || element[pos] != '=') return std::nullopt;
  ++pos;
  while (pos < element.size() && (element[pos] == ' ' || element[pos] == '\t')) ++pos;
  if (pos >= element.size() || (element[pos] != '"' && element[pos] != '\'')) return std::nullopt;
  const char quote = element[pos++];
  // The value ends at the same kind of quote that opened it, so an apostrophe may stand inside
  // double quotes.
  const size_t end = element.find(quote, pos);
  if (end == std::string_view::npos) return std::nullopt;
  // pos counts from the element's start, so element_at is added: an element at 100 with its value
  // at 28 gives 128.
  return AttributeValue{element_at + pos, end - pos};
}

std::optional<uint64_t> decimal(std::string_view digits) {
  // Sixteen digits stay below 10^16, so the sum cannot overflow before it is compared with the
  // limit. Leading zeros count as digits.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (value > max_length_value) return std::nullopt;
  return value;
}

}  // namespace

bool is_xmp_payload(const uint8_t* payload, size_t length) {
  return length >= xmp_identifier.size() &&
         std::memcmp(payload, xmp_identifier.data(), xmp_identifier.size()) == 0;
}

std::optional<std::vector<ContainerItem>> read_container_items(const uint8_t* payload, size_t length) {
  std::vector<ContainerItem> items;
  // An empty list says there is nothing to update; nullopt is kept for a packet that cannot be
  // followed.
  if (!is_xmp_payload(payload, length)) return items;
  const std::string_view text(reinterpret_cast<const char*>(payload), length);
  size_t lengths_read = 0, paddings_read = 0;
  for (size_t at = text.find(item_element); at != std::string_view::npos;
       at = text.find(item_element, at + 1)) {
    // A '>' inside a quoted value ends the element here too. A length or padding behind it is then
    // not read, and the counts at the end differ.
    const size_t end = text.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view element = text.substr(at, end - at);
    ContainerItem item;
    if (const auto semantic = find_attribute(element, at, semantic_name)) {
      item.semantic = std::string(text.substr(semantic->at, semantic->size));
    }
    if (const auto mime = find_attribute(element, at, mime_name)) {
      item.mime = std::string(text.substr(mime->at, mime->size));
    }
    if (const auto value = find_attribute(element, at, length_name)) {
      item.length = decimal(text.substr(value->at, value->size));
      // An item without a length is accepted and keeps an empty optional, but one whose length is
      // not a plain number fails the whole read.
      if (!item.length) return std::nullopt;
      item.length_at = value->at;
      item.length_digits = value->size;
      ++lengths_read;
    }
    if (const auto value = find_attribute(element, at, padding_name)) {
      const auto padding = decimal(text.substr(value->at, value->size));
      if (!padding) return std::nullopt;
      item.padding = *padding;
      ++paddings_read;
    }
    items.push_back(std::move(item));
  }
  // A length or padding written some other way (as an element, or outside an item) would
  // be left as it was.
  if (count_of(text, length_name) != lengths_read || count_of(text, padding_name) != paddings_read) {
    return std::nullopt;
  }
  return items;
}

// The item must have a length that was read from this same payload, since length_at and
// length_digits say which bytes are replaced. Going from 999 to 1000 makes the result one byte
// longer.
std::vector<uint8_t> with_item_length(const uint8_t* payload, size_t size, const ContainerItem& item,
                                      uint64_t length) {
  const std::string digits = std::to_string(length);
  std::vector<uint8_t> out(payload, payload + item.length_at);
  out.insert(out.end(), digits.begin(), digits.end());
  out.insert(out.end(), payload + item.length_at + item.length_digits, payload + size);
  return out;
}

}  // namespace plorvex
