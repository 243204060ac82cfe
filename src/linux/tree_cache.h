// An application's own copy of its element tree, as AT-SPI's Cache
// interface hands it out in one answer (org.a11y.atspi.Cache.GetItems on
// /org/a11y/atspi/cache): each element's role, name, description, states,
// interfaces, child count, parent and place among its siblings, read by
// the application when it answers. Toolkits built on ATK's bridge (GTK 3,
// Firefox, Chromium) offer it; GTK 4.8 does not, and Qt answers in another
// layout: both are walked element by element instead. Rectangles and
// values are not in it.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace oxel::computer::atspi {

/// One element of the cache.
struct Item {
  std::string path;  // its object path in the application
  std::string parentPath;
  int index = -1;     // among its parent's children
  int children = -1;  // how many it has
  uint32_t role = 0;  // AtspiRole
  std::string name;
  std::string desc;
  uint64_t states = 0;  // bit n: AtspiStateType n
  bool value = false;   // it has the Value interface
};

/// The items of one answer, found by path, and the children of each in
/// order.
class TreeCache {
 public:
  /// Reads a GetItems answer; nothing when it is not one in the layout
  /// above ("a((so)(so)(so)iiassusau)").
  static std::optional<TreeCache> read(DBusMessage* answer);

  // The items point into each other: moved, never copied.
  TreeCache(TreeCache&&) = default;
  TreeCache& operator=(TreeCache&&) = default;
  TreeCache(const TreeCache&) = delete;
  TreeCache& operator=(const TreeCache&) = delete;

  /// The item of the path; null when the cache does not hold it.
  const Item* find(const std::string& path) const;

  /// The children of the path in order, when the cache holds all of them
  /// (as many as the item's count, at the places 0..count-1); nothing
  /// otherwise (a table's cells, made on demand, are never cached).
  std::optional<std::vector<const Item*>> childrenOf(const std::string& path) const;

  size_t size() const { return items_.size(); }

 private:
  TreeCache() = default;
  std::unordered_map<std::string, Item> items_;
  std::unordered_map<std::string, std::vector<const Item*>> children_;
};

}  // namespace oxel::computer::atspi
