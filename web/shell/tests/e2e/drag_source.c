/* A window that offers one link for dragging, as a browser's address bar or a file manager
 * does: as text/uri-list and as text. The pointer (xdotool) drags it out of the window.
 * usage: kelva-drag-source URL X Y
 * Prints "ready" once the window is on screen at (X, Y), 200x200, and "drag-end" when a
 * drag has ended. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

enum { URI_LIST, TEXT };

static const char* offered;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer unused) {
  if (info == URI_LIST) {
    gchar* uris[] = {(gchar*)offered, NULL};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, offered, -1);
  }
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer unused) {
  printf("drag-end\n");
  fflush(stdout);
}

static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer unused) {
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    fprintf(stderr, "usage: %s URL X Y\n", argv[0]);
    return 2;
  }
  offered = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "kelva-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(offered));
  gtk_container_add(GTK_CONTAINER(window), box);
  static const GtkTargetEntry targets[] = {
      {"text/uri-list", 0, URI_LIST},
      {"text/plain;charset=utf-8", 0, TEXT},
      {"UTF8_STRING", 0, TEXT},
      {"text/plain", 0, TEXT},
  };
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets),
                      GDK_ACTION_COPY | GDK_ACTION_LINK);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
