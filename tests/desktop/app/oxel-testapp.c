/* The test application of the desktop suites: a GTK 3 window whose
 * widgets and reactions the tests know. Every reaction is one line
 * appended to the log file (--log FILE) and shown in the "last event"
 * label, so a test can check the effect of an action on the application
 * itself, not only the server's answer.
 *
 *   oxel-testapp [--log FILE] [--title TITLE] [--buttons N]
 *
 * --buttons N adds a grid of N small buttons "b1".."bN" (all on screen, so
 * that a snapshot can hold hundreds of rows).
 *
 * Lines: "ready", "clicked <button>", "changed Name <text>", "focus Name",
 * "toggled Enable feature 1|0", "value Volume <n>",
 * "selected Items Row <n>", "scrolled Items <offset>", "menu Say hello",
 * "key <keyval name>". */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Set from --log. While it is NULL, reactions only reach the label. */
static const char* logPath = NULL;
/* The "last event" label. It is created late in main, so record checks it for NULL. */
static GtkWidget* lastEvent = NULL;

/* Opens, appends and closes the log for each line, so the line is flushed before record returns
   and a test polling the file sees it. A log that cannot be opened is skipped silently. */
static void record(const char* line) {
  if (logPath) {
    FILE* f = fopen(logPath, "a");
    if (f) {
      fprintf(f, "%s\n", line);
      fclose(f);
    }
  }
  if (lastEvent) gtk_label_set_text(GTK_LABEL(lastEvent), line);
}

/* Every reaction formats with two strings. Callers with a single value pass "" second and end the
   format with "%s%s". Widget text is passed only as an argument, so a '%' typed into the entry is
   logged literally. */
static void recordf(const char* fmt, const char* a, const char* b) {
  char* line = g_strdup_printf(fmt, a, b);
  record(line);
  g_free(line);
}

static void onClicked(GtkButton* b, gpointer data) {
  (void)data;
  /* The label is read at click time, so after onRename it reads "Renamed". */
  recordf("clicked %s%s", gtk_button_get_label(b), "");
}

/* Renames itself once, so a snapshot taken before is stale. */
static void onRename(GtkButton* b, gpointer data) {
  /* Logs the click under the old label before renaming, giving "clicked Rename me" once and
     "clicked Renamed" for any later click. */
  onClicked(b, data);
  gtk_button_set_label(b, "Renamed");
}

static void onChanged(GtkEditable* e, gpointer data) {
  (void)data;
  /* Fires on every change of the entry's text, so one typed string can log several lines. The last
     of them holds the full text. */
  recordf("changed Name %s%s", gtk_entry_get_text(GTK_ENTRY(e)), "");
}

static gboolean onFocusIn(GtkWidget* w, GdkEvent* e, gpointer data) {
  (void)w, (void)e, (void)data;
  record("focus Name");
  /* FALSE lets GTK's own focus handling go on. */
  return FALSE;
}

static void onToggled(GtkToggleButton* t, gpointer data) {
  (void)data;
  recordf("toggled Enable feature %s%s",
          gtk_toggle_button_get_active(t) ? "1" : "0", "");
}

static void onValue(GtkRange* r, gpointer data) {
  (void)data;
  char n[32];
  /* Adding 0.5 before truncation rounds the 0..100 value to nearest: 41.6 gives 42, and 42.4 gives
     42. */
  snprintf(n, sizeof n, "%d", (int)(gtk_range_get_value(r) + 0.5));
  recordf("value Volume %s%s", n, "");
}

static void onSelected(GtkTreeSelection* s, gpointer data) {
  (void)data;
  GtkTreeModel* model;
  GtkTreeIter it;
  /* The selection can change to nothing selected, and then nothing is logged. */
  if (!gtk_tree_selection_get_selected(s, &model, &it)) return;
  gchar* text;
  /* Column 0 holds "Row n". gtk_tree_model_get hands back a copy, freed below. */
  gtk_tree_model_get(model, &it, 0, &text, -1);
  recordf("selected Items %s%s", text, "");
  g_free(text);
}

static void onScrolled(GtkAdjustment* a, gpointer data) {
  (void)data;
  char n[32];
  /* The offset is truncated toward zero; the scroll test only needs it above 0. */
  snprintf(n, sizeof n, "%d", (int)gtk_adjustment_get_value(a));
  recordf("scrolled Items %s%s", n, "");
}

static void onMenu(GtkMenuItem* m, gpointer data) {
  (void)data;
  recordf("menu %s%s", gtk_menu_item_get_label(m), "");
}

static gboolean onKey(GtkWidget* w, GdkEventKey* e, gpointer data) {
  (void)w;
  (void)data;
  /* gdk_keyval_name gives NULL for a keyval without a name, logged as "?". Because the handler
     sits on the window, modifiers log on their own, as "Control_L". */
  const char* name = gdk_keyval_name(e->keyval);
  recordf("key %s%s", name ? name : "?", "");
  return FALSE; /* the focused widget still gets the key */
}

static void named(GtkWidget* w, const char* name) {
  /* Gives the entry, scale and list an accessible name, which the snapshot shows, since they have
     no label of their own. */
  atk_object_set_name(gtk_widget_get_accessible(w), name);
}

static GtkWidget* menuBar(void) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = gtk_menu_item_new_with_label("File");
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* hello = gtk_menu_item_new_with_label("Say hello");
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(hello, "activate", G_CALLBACK(onMenu), NULL);
  g_signal_connect(quit, "activate", G_CALLBACK(gtk_main_quit), NULL);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), hello);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
  return bar;
}

static GtkWidget* itemList(void) {
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  /* 300 rows overflow the 300 by 200 scroller, so the list can actually scroll. */
  for (int i = 1; i <= 300; i++) {
    char text[32];
    snprintf(text, sizeof text, "Row %d", i);
    gtk_list_store_insert_with_values(store, NULL, -1, 0, text, -1);
  }
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  /* The view keeps its own reference to the store, so dropping this one leaves the view as owner. */
  g_object_unref(store);
  gtk_tree_view_append_column(
      GTK_TREE_VIEW(view),
      gtk_tree_view_column_new_with_attributes(
          "Item", gtk_cell_renderer_text_new(), "text", 0, NULL));
  named(view, "Items");
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed",
                   G_CALLBACK(onSelected), NULL);
  GtkWidget* scroller = gtk_scrolled_window_new(NULL, NULL);
  gtk_widget_set_size_request(scroller, 300, 200);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  /* Watching the scroller's vertical adjustment logs a scroll whatever moved it: wheel, keys or a
     drag. */
  g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)),
                   "value-changed", G_CALLBACK(onScrolled), NULL);
  return scroller;
}

static GtkWidget* button(const char* label, GCallback cb) {
  GtkWidget* b = gtk_button_new_with_label(label);
  g_signal_connect(b, "clicked", cb, NULL);
  return b;
}

static GtkWidget* buttonGrid(int n) {
  GtkWidget* grid = gtk_grid_new();
  for (int i = 0; i < n; i++) {
    char label[16];
    snprintf(label, sizeof label, "b%d", i + 1);
    GtkWidget* b = button(label, G_CALLBACK(onClicked));
    gtk_widget_set_size_request(b, 1, 1);
    /* Thirty buttons a row: button i goes to column i % 30, row i / 30, so b31 starts the second
       row. */
    gtk_grid_attach(GTK_GRID(grid), b, i % 30, i / 30, 1, 1);
  }
  return grid;
}

static gboolean announce(gpointer data) {
  (void)data;
  /* Run from an idle callback, so "ready" is written once the main loop runs after show_all.
     Returning G_SOURCE_REMOVE makes it happen only once. */
  record("ready");
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  const char* title = "Oxel Test";
  int buttons = 0;
  gtk_init(&argc, &argv);
  /* gtk_init has already removed GTK's own options. The rest are read in pairs, unknown pairs are
     skipped, and a last option without a value is ignored. */
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--log") == 0) logPath = argv[i + 1];
    if (strcmp(argv[i], "--title") == 0) title = argv[i + 1];
    /* A value that is not a number gives 0, and so no grid. */
    if (strcmp(argv[i], "--buttons") == 0) buttons = atoi(argv[i + 1]);
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), title);
  gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  /* A fixed default position keeps the window's place predictable for coordinate tests. */
  gtk_window_move(GTK_WINDOW(win), 100, 100);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* The window's key-press-event handler sees keys before the focused widget does. */
  g_signal_connect(win, "key-press-event", G_CALLBACK(onKey), NULL);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_box_pack_start(GTK_BOX(box), menuBar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button("Press me", G_CALLBACK(onClicked)), FALSE, FALSE, 0);

  GtkWidget* entry = gtk_entry_new();
  named(entry, "Name");
  g_signal_connect(entry, "changed", G_CALLBACK(onChanged), NULL);
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(onFocusIn), NULL);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);

  GtkWidget* check = gtk_check_button_new_with_label("Enable feature");
  g_signal_connect(check, "toggled", G_CALLBACK(onToggled), NULL);
  gtk_box_pack_start(GTK_BOX(box), check, FALSE, FALSE, 0);

  GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_widget_set_size_request(scale, 300, -1);
  gtk_widget_set_halign(scale, GTK_ALIGN_START);
  named(scale, "Volume");
  g_signal_connect(scale, "value-changed", G_CALLBACK(onValue), NULL);
  gtk_box_pack_start(GTK_BOX(box), scale, FALSE, FALSE, 0);

  /* Only the list expands, so it takes whatever height is left. */
  gtk_box_pack_start(GTK_BOX(box), itemList(), TRUE, TRUE, 0);

  GtkWidget* disabled = gtk_button_new_with_label("Disabled");
  /* Insensitive and without a handler, so the snapshot has a disabled element. */
  gtk_widget_set_sensitive(disabled, FALSE);
  gtk_box_pack_start(GTK_BOX(box), disabled, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button("Rename me", G_CALLBACK(onRename)), FALSE, FALSE, 0);

  if (buttons > 0) gtk_box_pack_start(GTK_BOX(box), buttonGrid(buttons), FALSE, FALSE, 0);

  /* Created after every widget whose handler calls record. */
  lastEvent = gtk_label_new("none");
  gtk_box_pack_start(GTK_BOX(box), lastEvent, FALSE, FALSE, 0);

  gtk_widget_show_all(win);
  g_idle_add(announce, NULL);
  gtk_main();
  return 0;
}
