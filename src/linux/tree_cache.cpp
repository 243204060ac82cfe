/*
 * Turns one GetItems method return into a TreeCache. read() checks the message type and its exact
 * signature, then walks the outer array one struct at a time through itemOf, whose helpers each
 * read a field and move the struct iterator past it, so they must run in layout order. Items are
 * stored by path. Only after all are stored, children_ is filled with pointers into items_,
 * grouped by parent path and sorted by index. childrenOf hands a list out only when it matches the
 * parent's count and places exactly.
 */
#include "linux/tree_cache.h"

#include <algorithm>
#include <string_view>

namespace oxel::computer::atspi {
namespace {

// The exact signature read() demands; anything else yields no cache, Qt's layout included, which
// is why itemOf can read fields without checking their types.
constexpr std::string_view kLayout = "a((so)(so)(so)iiassusau)";

// The iterator's basic value; it moves on.
template <class T>
T next(DBusMessageIter& it) {
  T v{};
  dbus_message_iter_get_basic(&it, &v);
  dbus_message_iter_next(&it);
  return v;
}

// The path of a (so) reference; the iterator moves on.
std::string pathOf(DBusMessageIter& it) {
  DBusMessageIter ref;
  dbus_message_iter_recurse(&it, &ref);
  // Steps over the bus name (s) to reach the object path (o).
  dbus_message_iter_next(&ref);
  const char* path = next<const char*>(ref);
  dbus_message_iter_next(&it);
  return path != nullptr ? path : "";
}

// Whether the array of strings names the Value interface; the iterator
// moves on.
bool hasValue(DBusMessageIter& it) {
  DBusMessageIter arr;
  dbus_message_iter_recurse(&it, &arr);
  bool found = false;
  while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING) {
    const char* iface = next<const char*>(arr);
    // Every string in the array is consumed, and any name other than the Value interface is
    // ignored.
    found = found || std::string_view(iface) == "org.a11y.atspi.Value";
  }
  dbus_message_iter_next(&it);
  return found;
}

// The two words of a state set as one bit set; the iterator moves on.
uint64_t statesOf(DBusMessageIter& it) {
  DBusMessageIter arr;
  dbus_message_iter_recurse(&it, &arr);
  uint64_t bits = 0;
  for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_UINT32;
       ++word) {
    // Word 0 holds states 0–31 and word 1 states 32–63; for example, words 0x80000001 and 0x2 set
    // bits 0, 31 and 33. Words past the second are ignored.
    bits |= static_cast<uint64_t>(next<dbus_uint32_t>(arr)) << (32 * word);
  }
  dbus_message_iter_next(&it);
  return bits;
}

// One item from its structure (the layout is checked by the caller).
Item itemOf(DBusMessageIter& st) {
  Item i;
  i.path = pathOf(st);
  // The application reference is read only to step past it.
  pathOf(st);  // the application
  i.parentPath = pathOf(st);
  i.index = next<dbus_int32_t>(st);
  i.children = next<dbus_int32_t>(st);
  i.value = hasValue(st);
  const char* name = next<const char*>(st);
  i.role = next<dbus_uint32_t>(st);
  const char* desc = next<const char*>(st);
  i.name = name != nullptr ? name : "";
  i.desc = desc != nullptr ? desc : "";
  i.states = statesOf(st);
  return i;
}

}  // namespace

std::optional<TreeCache> TreeCache::read(DBusMessage* answer) {
  // Null, an error reply and any other signature all give nothing rather than a partial cache.
  if (answer == nullptr || dbus_message_get_type(answer) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      kLayout != dbus_message_get_signature(answer)) {
    return std::nullopt;
  }
  DBusMessageIter it, arr;
  dbus_message_iter_init(answer, &it);
  dbus_message_iter_recurse(&it, &arr);
  TreeCache out;
  while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRUCT) {
    DBusMessageIter st;
    dbus_message_iter_recurse(&arr, &st);
    Item i = itemOf(st);
    std::string path = i.path;
    // A path listed twice keeps the item read last.
    out.items_.insert_or_assign(std::move(path), std::move(i));
    dbus_message_iter_next(&arr);
  }
  // An item whose parent is not held still gets an entry under that parent path; childrenOf never
  // reaches it, because it first needs the parent's own item.
  for (const auto& [path, item] : out.items_) {
    out.children_[item.parentPath].push_back(&item);
  }
  for (auto& [path, kids] : out.children_) {
    // Siblings that share an index keep no particular order; childrenOf then rejects them at the
    // place check.
    std::ranges::sort(kids, {}, &Item::index);
  }
  return out;
}

const Item* TreeCache::find(const std::string& path) const {
  auto it = items_.find(path);
  return it == items_.end() ? nullptr : &it->second;
}

std::optional<std::vector<const Item*>> TreeCache::childrenOf(const std::string& path) const {
  const Item* parent = find(path);
  // A negative count means the number of children is unknown, so no list can be confirmed as
  // complete.
  if (parent == nullptr || parent->children < 0) return std::nullopt;
  auto it = children_.find(path);
  const std::vector<const Item*> none;
  const std::vector<const Item*>& kids = it == children_.end() ? none : it->second;
  // With a count of 2 and children at places 0 and 2, the sizes match, but the place check fails
  // at k = 1.
  if (static_cast<int>(kids.size()) != parent->children) return std::nullopt;
  for (size_t k = 0; k < kids.size(); ++k) {
    if (kids[k]->index != static_cast<int>(k)) return std::nullopt;
  }
  return kids;
}

}  // namespace oxel::computer::atspi
