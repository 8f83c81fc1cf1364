#include "platform/gtk/view_policy.h"

#include "platform/gtk/scheme.h"

namespace cp::platform::gtk {

namespace {

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitURIRequest* req =
          webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
      if (isSameOrigin(webkit_uri_request_get_uri(req))) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  const bool useful =
      webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit);
  return useful ? FALSE : TRUE;  // TRUE: no menu
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) { return isBrowserAccelerator(event) ? TRUE : FALSE; }

}  // namespace

bool isBrowserAccelerator(const GdkEventKey* e) {
  const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
  const bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
  const guint key = gdk_keyval_to_lower(e->keyval);
  switch (key) {
    case GDK_KEY_F3:
    case GDK_KEY_F5:
    case GDK_KEY_F7:
    case GDK_KEY_F12: return true;
    default: break;
  }
  if (!ctrl) return false;
  switch (key) {
    case GDK_KEY_r:
    case GDK_KEY_f:
    case GDK_KEY_g:
    case GDK_KEY_p:
    case GDK_KEY_u:
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0: return true;
    case GDK_KEY_i:
    case GDK_KEY_j:
    case GDK_KEY_c: return (mods & GDK_SHIFT_MASK) != 0;  // Ctrl+C alone is copy
    default: return false;
  }
}

void applyViewPolicy(GtkWidget* window, WebKitWebView* view) {
  // A dropped file would otherwise make the view navigate to it.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
  // Ctrl+wheel is left to the page, whose editor zooms its sheet with it: the
  // view itself never zooms by it (WebKitGTK leaves that to the application),
  // so the page stays at 100 %.
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
}

}  // namespace cp::platform::gtk
