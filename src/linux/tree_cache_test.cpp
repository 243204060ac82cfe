// The application's cache of its tree read from GetItems answers built
// here in each layout toolkits send: items found by path, the children of
// each in order only when the cache holds them all.
#include "linux/tree_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace oxel::computer::atspi {
namespace {

// Lets a Message release its libdbus reference when it goes out of scope.
struct Unref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// One item to put into an answer. Its parent defaults to "/r" and index and children to 0, so each
// test sets only the fields it checks.
struct Spec {
  std::string path, parent = "/r";
  int index = 0, children = 0;
  std::vector<std::string> ifaces;
  std::string name;
  uint32_t role = 0;
  std::string desc;
  std::vector<uint32_t> states;
};

// Appends an (so) reference made of a fixed bus name and the given path; the reader keeps only the
// path.
void reference(DBusMessageIter& into, const std::string& path) {
  DBusMessageIter ref;
  const char* app = ":1.42";
  const char* p = path.c_str();
  dbus_message_iter_open_container(&into, DBUS_TYPE_STRUCT, nullptr, &ref);
  dbus_message_iter_append_basic(&ref, DBUS_TYPE_STRING, &app);
  dbus_message_iter_append_basic(&ref, DBUS_TYPE_OBJECT_PATH, &p);
  dbus_message_iter_close_container(&into, &ref);
}

// v is a local copy so that its address can be passed; for strings T is const char*, so the
// pointer itself is what gets appended.
template <class T>
void basic(DBusMessageIter& into, int type, T v) {
  dbus_message_iter_append_basic(&into, type, &v);
}

// The question the answers answer (an answer names its question's serial).
Message question() {
  Message call(dbus_message_new_method_call(":1.42", "/org/a11y/atspi/cache",
                                            "org.a11y.atspi.Cache", "GetItems"));
  // read() never looks at reply serials, so any value serves here.
  dbus_message_set_serial(call.get(), 7);
  return call;
}

// A GetItems answer in the ATK bridge's layout.
Message answer(const std::vector<Spec>& items) {
  Message m(dbus_message_new_method_return(question().get()));
  DBusMessageIter it, arr;
  dbus_message_iter_init_append(m.get(), &it);
  // The element signature is given without the leading "a", so the whole answer's signature equals
  // kLayout.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &arr);
  for (const Spec& s : items) {
    DBusMessageIter st, strs, words;
    dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &st);
    reference(st, s.path);
    // Every item names the same application; the reader skips this reference.
    reference(st, "/org/a11y/atspi/accessible/root");
    reference(st, s.parent);
    basic<dbus_int32_t>(st, DBUS_TYPE_INT32, s.index);
    basic<dbus_int32_t>(st, DBUS_TYPE_INT32, s.children);
    dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "s", &strs);
    for (const std::string& i : s.ifaces) basic(strs, DBUS_TYPE_STRING, i.c_str());
    dbus_message_iter_close_container(&st, &strs);
    basic(st, DBUS_TYPE_STRING, s.name.c_str());
    basic<dbus_uint32_t>(st, DBUS_TYPE_UINT32, s.role);
    basic(st, DBUS_TYPE_STRING, s.desc.c_str());
    // Tests may give fewer than two words; the reader ORs in only the words that are present.
    dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "u", &words);
    for (uint32_t w : s.states) basic<dbus_uint32_t>(words, DBUS_TYPE_UINT32, w);
    dbus_message_iter_close_container(&st, &words);
    dbus_message_iter_close_container(&arr, &st);
  }
  dbus_message_iter_close_container(&it, &arr);
  return m;
}

const std::string kWin = "/org/a11y/atspi/accessible/1";

TEST(TreeCache, ReadsEveryFieldOfAnItem) {
  // The second interface name is what sets Item::value. The two state words check that the second
  // is shifted up by 32.
  auto cache = TreeCache::read(answer({{.path = kWin, .parent = "/org/a11y/atspi/accessible/root",
                                        .index = 0, .children = 0,
                                        .ifaces = {"org.a11y.atspi.Accessible",
                                                   "org.a11y.atspi.Value"},
                                        .name = "Volume ½", .role = 51, .desc = "how loud",
                                        .states = {0x80000001u, 0x2u}}})
                                   .get());
  ASSERT_TRUE(cache);
  const Item* i = cache->find(kWin);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->parentPath, "/org/a11y/atspi/accessible/root");
  EXPECT_EQ(i->name, "Volume ½");
  EXPECT_EQ(i->desc, "how loud");
  EXPECT_EQ(i->role, 51u);
  EXPECT_TRUE(i->value);
  // The second word holds states 32 and up.
  EXPECT_EQ(i->states, (uint64_t{2} << 32) | 0x80000001u);
  // A path the answer never listed gives null, not an empty item.
  EXPECT_EQ(cache->find("/org/a11y/atspi/accessible/2"), nullptr);
}

TEST(TreeCache, ChildrenInTheirOrderWhenAllAreHeld) {
  // Listed out of order; the parent says three.
  auto cache = TreeCache::read(answer({
                                   {.path = kWin, .parent = "/r", .children = 3},
                                   {.path = "/c", .parent = kWin, .index = 2},
                                   {.path = "/a", .parent = kWin, .index = 0},
                                   {.path = "/b", .parent = kWin, .index = 1, .children = 1},
                                   {.path = "/b1", .parent = "/b", .index = 0},
                               })
                                   .get());
  ASSERT_TRUE(cache);
  // The children come back sorted by index even though the answer listed them as /c, /a, /b.
  auto kids = cache->childrenOf(kWin);
  ASSERT_TRUE(kids);
  std::vector<std::string> paths;
  for (const Item* k : *kids) paths.push_back(k->path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/b", "/c"}));
  // No interfaces were given for /a, so value stays false.
  EXPECT_FALSE(kids->front()->value);
  ASSERT_TRUE(cache->childrenOf("/b"));
  EXPECT_EQ(cache->childrenOf("/b")->size(), 1u);
  // "/a" has a count of 0 and no children_ entry, so the empty fallback matches and gives an empty
  // list rather than nothing.
  EXPECT_TRUE(cache->childrenOf("/a")->empty());
}

TEST(TreeCache, NoChildrenWhenTheCacheLacksSome) {
  struct Case {
    const char* what;
    std::vector<Spec> items;
  };
  // Each answer still reads as a cache; only childrenOf(kWin) must fail. For "two at one place",
  // the size equals the count, but the sorted places 0, 0 fail at the second child. For "the
  // parent not held", find(kWin) is null.
  const Case cases[] = {
      // A table's cells are made on demand and never cached.
      {"fewer than the count", {{.path = kWin, .children = 2}, {.path = "/a", .parent = kWin}}},
      {"a place missing",
       {{.path = kWin, .children = 2},
        {.path = "/a", .parent = kWin, .index = 0},
        {.path = "/c", .parent = kWin, .index = 2}}},
      {"two at one place",
       {{.path = kWin, .children = 2},
        {.path = "/a", .parent = kWin, .index = 0},
        {.path = "/b", .parent = kWin, .index = 0}}},
      {"the count unknown", {{.path = kWin, .children = -1}}},
      {"the parent not held", {{.path = "/a", .parent = kWin}}},
  };
  for (const Case& c : cases) {
    auto cache = TreeCache::read(answer(c.items).get());
    ASSERT_TRUE(cache) << c.what;
    EXPECT_FALSE(cache->childrenOf(kWin)) << c.what;
  }
}

TEST(TreeCache, OtherAnswersAreNoCache) {
  Message call = question();
  // Qt's layout lists each item's children instead of its place.
  Message qt(dbus_message_new_method_return(call.get()));
  DBusMessageIter it, arr;
  dbus_message_iter_init_append(qt.get(), &it);
  // This differs from kLayout only in its fourth field. Even with no items, the signature check
  // alone rejects it.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "((so)(so)(so)a(so)assusau)", &arr);
  dbus_message_iter_close_container(&it, &arr);
  // GTK 4.8 has no cache object.
  Message error(dbus_message_new_error(call.get(), "org.freedesktop.DBus.Error.UnknownObject",
                                       "no such object"));
  EXPECT_FALSE(TreeCache::read(qt.get()));
  EXPECT_FALSE(TreeCache::read(error.get()));
  EXPECT_FALSE(TreeCache::read(nullptr));
  // An empty array in the right layout is still a valid cache, just one with no items.
  EXPECT_TRUE(TreeCache::read(answer({}).get()));
}

}  // namespace
}  // namespace oxel::computer::atspi
