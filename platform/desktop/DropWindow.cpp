/*
 * Connects GTK 3 drag-and-drop and drawing to the DropWindow and HostWindow interfaces.
 * GtkDropWindow makes a drawing area a text/uri-list drop target and turns its signals into
 * DropEvents calls, converting GDK modifier masks and drag actions into DragInput bits. A drop
 * takes two steps: OnDrop records the input and asks for the data, then OnData parses the URI list
 * and calls drop. Leaves wait for an idle callback, so a drop that follows can cancel them.
 * PumpDesktopEvents runs the GTK loop in bounded steps.
 */
#include "platform/desktop/DropWindow.h"

#include <gtk/gtk.h>

#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Dialogs.h"

namespace platform {
namespace {

// The drop target's name, and also the format that OnData passes to FileListFromClipboardText.
const char kUriList[] = "text/uri-list";

// Any modifier not listed here is dropped. For example, Shift with the left button held
// (GDK_SHIFT_MASK | GDK_BUTTON1_MASK) gives 0x4 | 0x1 = 0x5.
unsigned KeysOf(GdkModifierType mask) {
  unsigned keys = 0;
  if (mask & GDK_BUTTON1_MASK) keys |= 0x1;
  if (mask & GDK_BUTTON3_MASK) keys |= 0x2;
  if (mask & GDK_SHIFT_MASK) keys |= 0x4;
  if (mask & GDK_CONTROL_MASK) keys |= 0x8;
  if (mask & GDK_BUTTON2_MASK) keys |= 0x10;
  if (mask & GDK_MOD1_MASK) keys |= 0x20;
  return keys;
}

unsigned EffectsOf(GdkDragAction actions) {
  unsigned effects = 0;
  if (actions & GDK_ACTION_COPY) effects |= 1;
  if (actions & GDK_ACTION_MOVE) effects |= 2;
  if (actions & GDK_ACTION_LINK) effects |= 4;
  return effects;
}

// Picks one action from the returned effect, preferring copy, then move, then link, so an effect
// of 3 gives copy. An effect of 0, or one with no known bit, gives no action, which refuses the
// drag at that point.
GdkDragAction ActionOf(unsigned effect) {
  if (effect & 1) return GDK_ACTION_COPY;
  if (effect & 2) return GDK_ACTION_MOVE;
  if (effect & 4) return GDK_ACTION_LINK;
  return static_cast<GdkDragAction>(0);
}

class CairoCanvas : public Canvas {
 public:
  CairoCanvas(cairo_t* cr, GtkWidget* widget) : m_cr(cr), m_widget(widget) {}

  // Empty or inverted rectangles draw nothing. The black outline is inset by half a pixel so the
  // line covers whole pixels inside the rectangle: for left 0 and right 10, the stroke runs from
  // 0.5 to 9.5 and covers columns 0 through 9.
  void rectangle(int left, int top, int right, int bottom) override {
    if (right <= left || bottom <= top) return;
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    cairo_rectangle(m_cr, left, top, right - left, bottom - top);
    cairo_fill(m_cr);
    cairo_set_source_rgb(m_cr, 0, 0, 0);
    cairo_set_line_width(m_cr, 1);
    cairo_rectangle(m_cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
    cairo_stroke(m_cr);
  }

  void setTextAlign(unsigned align) override { m_align = align; }

  void textOut(int x, int y, const std::string& utf8) override {
    PangoLayout* layout = gtk_widget_create_pango_layout(m_widget, utf8.c_str());
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    const int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
    // Every bit of the constant must be set. A width of 40 centred at x 100 starts at 80, and with
    // a 12-pixel baseline, y 50 puts the layout's top at 38.
    const double left = (m_align & kAlignCenter) == kAlignCenter ? x - width / 2.0 : x;
    const double top = (m_align & kAlignBaseline) == kAlignBaseline ? y - baseline : y;
    cairo_set_source_rgb(m_cr, 0, 0, 0);
    cairo_move_to(m_cr, left, top);
    pango_cairo_show_layout(m_cr, layout);
    g_object_unref(layout);
  }

 private:
  cairo_t* m_cr;
  GtkWidget* m_widget;
  unsigned m_align = 0;
};

// Holds no reference to the area, which belongs to its container. m_area becomes null once GTK
// destroys the widget.
class GtkDropWindow : public DropWindow {
 public:
  GtkDropWindow(GtkWidget* area, DropEvents* events, Painter painter)
      : m_area(area), m_events(events), m_painter(std::move(painter)) {
    // Offers copy, move and link, so the events can choose any of them.
    GtkTargetEntry target = {const_cast<gchar*>(kUriList), 0, 0};
    // No default handling: the events decide the effect of every motion.
    gtk_drag_dest_set(area, static_cast<GtkDestDefaults>(0), &target, 1,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(area, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(area, "drag-motion", G_CALLBACK(OnMotion), this);
    g_signal_connect(area, "drag-leave", G_CALLBACK(OnLeave), this);
    g_signal_connect(area, "drag-drop", G_CALLBACK(OnDrop), this);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(OnData), this);
    g_signal_connect(area, "destroy", G_CALLBACK(OnDestroy), this);
  }

  // The pending leave is removed first; otherwise LeaveNow would run on a deleted object.
  // Destroying a widget that still exists runs OnDestroy.
  ~GtkDropWindow() override {
    cancelLeave();
    if (m_area) {
      GtkWidget* area = m_area;
      gtk_widget_destroy(area);  // runs OnDestroy, which forgets the widget
    }
  }

  void* handle() const override { return m_area; }

 private:
  // offersFileList is true when the source offers the text/uri-list target. The keys come from the
  // drag device's pointer state over the area's window, and stay 0 when either is missing.
  DragInput inputOf(GdkDragContext* context, int x, int y) const {
    DragInput input;
    input.x = x;
    input.y = y;
    input.allowed = EffectsOf(gdk_drag_context_get_actions(context));
    input.offersFileList = gtk_drag_dest_find_target(m_area, context, nullptr) != GDK_NONE;
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    GdkDevice* device = gdk_drag_context_get_device(context);
    GdkWindow* window = gtk_widget_get_window(m_area);
    if (device && window) gdk_window_get_device_position(window, device, nullptr, nullptr, &mask);
    input.keys = KeysOf(mask);
    return input;
  }

  void cancelLeave() {
    if (m_leaveSource) g_source_remove(m_leaveSource);
    m_leaveSource = 0;
  }

  // Without a painter, GTK's default drawing goes on. With one, the painter gets the area's
  // allocated size.
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, GtkDropWindow* self) {
    if (!self->m_painter) return FALSE;
    CairoCanvas canvas(cr, widget);
    self->m_painter(canvas, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    return TRUE;
  }

  // The first motion since the last leave or drop is reported as dragEnter, and each later one as
  // dragOver. Cancelling a pending leave means a pointer that goes out and back before the idle
  // runs continues the same drag.
  static gboolean OnMotion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, GtkDropWindow* self) {
    self->cancelLeave();
    const DragInput input = self->inputOf(context, x, y);
    unsigned effect;
    if (!self->m_inDrag) {
      self->m_inDrag = true;
      effect = self->m_events->dragEnter(input);
    } else {
      effect = self->m_events->dragOver(input);
    }
    gdk_drag_status(context, ActionOf(effect), time);
    return TRUE;
  }

  // GTK reports a leave before every drop: the leave waits for the next
  // turn of the loop, where a drop that follows has cancelled it.
  static void OnLeave(GtkWidget*, GdkDragContext*, guint, GtkDropWindow* self) {
    self->cancelLeave();
    self->m_leaveSource = g_idle_add(LeaveNow, self);
  }

  // The source id is cleared because returning G_SOURCE_REMOVE ends the source. dragLeave is sent
  // only if an enter was reported and no drop ended the drag.
  static gboolean LeaveNow(gpointer data) {
    auto* self = static_cast<GtkDropWindow*>(data);
    self->m_leaveSource = 0;
    if (self->m_inDrag) {
      self->m_inDrag = false;
      self->m_events->dragLeave();
    }
    return G_SOURCE_REMOVE;
  }

  // The input is saved because OnData, which completes the drop, gets no position or key state.
  // Without a file-list target, drop gets no paths and the drag is finished as failed, whatever
  // drop returned.
  static gboolean OnDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                         GtkDropWindow* self) {
    self->cancelLeave();
    self->m_dropInput = self->inputOf(context, x, y);
    const GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) {
      self->m_inDrag = false;
      self->m_events->drop(self->m_dropInput, {});
      gtk_drag_finish(context, FALSE, FALSE, time);
      return TRUE;
    }
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
  }

  static void OnData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                     GtkDropWindow* self) {
    // Missing or empty data becomes empty text, which is passed on as an empty list.
    const guchar* bytes = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    const std::string text =
        bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length))
                            : std::string();
    // Clearing this flag makes any later leave from GTK send no dragLeave.
    self->m_inDrag = false;
    const bool taken = self->m_events->drop(self->m_dropInput, FileListFromClipboardText(kUriList, text));
    // The zone only reads the list: the source keeps its files whatever
    // the effect was.
    gtk_drag_finish(context, taken ? TRUE : FALSE, FALSE, time);
  }

  // Runs whether the area is destroyed directly or with its parent. It clears m_area so that
  // handle() returns null and the destructor does not destroy the widget a second time.
  static void OnDestroy(GtkWidget*, GtkDropWindow* self) {
    self->cancelLeave();
    self->m_area = nullptr;
    self->m_events->destroyed();
  }

  GtkWidget* m_area;
  DropEvents* m_events;
  Painter m_painter;
  bool m_inDrag = false;
  guint m_leaveSource = 0;
  DragInput m_dropInput;
};

// ref_sink keeps the toplevel alive until the destructor destroys and releases it. The GtkFixed is
// the handle, so child areas go at absolute positions.
class GtkHostWindow : public HostWindow {
 public:
  GtkHostWindow(const std::string& title, int w, int h) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(m_window);
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), w, h);
    gtk_window_move(GTK_WINDOW(m_window), 0, 0);
    m_fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
    gtk_widget_show_all(m_window);
  }
  ~GtkHostWindow() override {
    gtk_widget_destroy(m_window);
    g_object_unref(m_window);
  }
  void* handle() const override { return m_fixed; }
  // Reads 0,0 until the fixed container has a GdkWindow.
  void screenOrigin(int& x, int& y) const override {
    x = y = 0;
    if (GdkWindow* window = gtk_widget_get_window(m_fixed)) gdk_window_get_origin(window, &x, &y);
  }

 private:
  GtkWidget* m_window;
  GtkWidget* m_fixed;
};

}  // namespace

std::unique_ptr<DropWindow> DropWindow::Create(void* parent, int x, int y, int w, int h, DropEvents* events,
                                               Painter painter) {
  // Returns null without a parent, without events, without a display, or when the parent is not a
  // container.
  if (!parent || !events || !ConnectDisplay().ok()) return nullptr;
  GtkWidget* container = static_cast<GtkWidget*>(parent);
  if (!GTK_IS_CONTAINER(container)) return nullptr;
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, w, h);
  // Only a GtkFixed honours x and y; any other container places the area by its own layout.
  if (GTK_IS_FIXED(container))
    gtk_fixed_put(GTK_FIXED(container), area, x, y);
  else
    gtk_container_add(GTK_CONTAINER(container), area);
  // The handlers are connected before the area is shown, so they catch its first draw.
  auto window = std::make_unique<GtkDropWindow>(area, events, std::move(painter));
  gtk_widget_show(area);
  return window;
}

std::unique_ptr<HostWindow> HostWindow::Create(const std::string& title, int w, int h) {
  if (!ConnectDisplay().ok()) return nullptr;
  return std::make_unique<GtkHostWindow>(title, w, h);
}

void PumpDesktopEvents() {
  if (!ConnectDisplay().ok()) return;
  // Bounded: a desktop that keeps queueing events must not hold the loop.
  for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

}  // namespace platform
