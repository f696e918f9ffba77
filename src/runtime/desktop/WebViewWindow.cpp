/*
 * Shows the application's page in a GTK window and carries the bridge's messages between that page
 * and the runtime. open builds the context, the injected script, the view and the window but loads
 * nothing; start creates the session and only then loads the page, so that the first message finds
 * a session. The page's messages come in through receive, which checks them before BridgeSession
 * sees them, and the runtime's lines go out through the outbox that sink shares. Signal handlers
 * hold a raw pointer to Parts, so its destructor disconnects them before it destroys the window.
 */
#include "runtime/desktop/WebViewWindow.hpp"

#include <webkit2/webkit2.h>

#include <mutex>
#include <vector>

#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/gtk/DesktopEventLoop.hpp"
#include "platform/ui/gtk/DesktopPresenter.hpp"
#include "platform/ui/gtk/DesktopURLOpener.hpp"
#include "platform/ui/gtk/WindowLifecycle.hpp"
#include "runtime/desktop/AppScheme.hpp"
#include "runtime/desktop/BridgeScript.hpp"
#include "runtime/desktop/PageOutbox.hpp"
#include "runtime/transport/BridgeSession.hpp"
#include "runtime/transport/LaunchToken.hpp"

namespace tideway::runtime::desktop {

namespace ui = platform::ui;
using host::HostLog;
using transport::BridgeSession;
using transport::LaunchToken;

namespace {

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;
// The first page, and the one to load after a crash when the view shows no page of the
// application.
const std::string kStartURL = std::string(kAppOrigin) + "/";

// Gives up only the value's reference. The reply itself stays with the signal's caller, unlike the
// outbox's kept replies, which hold a reference of their own.
void reply(WebKitScriptMessageReply* reply, JSCValue* value) {
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Every message of the page passes here: only one that names "hello" is worth reading twice.
bool mayBeHello(std::string_view text) { return text.find("\"hello\"") != std::string_view::npos; }

// The two about: documents are what frames without a file of their own show. They may be shown,
// but receive still refuses messages while the view itself is at one of them.
bool mayNavigateTo(const std::string& uri) { return isAppURL(uri) || uri == "about:blank" || uri == "about:srcdoc"; }

}  // namespace

// The state behind one window. It must stay at one address once built, since the signal and scheme
// callbacks are given `this`; open therefore creates it in a unique_ptr and moves only the
// pointer.
struct WebViewWindow::Parts {
  WebWindowOptions options;
  // Empty until build mints it. receive may dereference it because a session exists only after a
  // successful build.
  std::optional<LaunchToken> secret;
  std::unique_ptr<AppScheme> scheme;
  std::shared_ptr<PageOutbox> outbox = std::make_shared<PageOutbox>();
  std::shared_ptr<ui::gtk::DesktopPresenter> presenter;
  // The window and the view are plain pointers: GTK holds the window until it is destroyed, and
  // the view goes with it as its child. The context and the content manager are references that
  // the destructor releases.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Empty before start and after stop; receive refuses messages then.
  std::optional<BridgeSession> session;
  // Counts the messages that carried the secret in the current document, so the first is number 1.
  std::size_t messageNumber = 0;
  // True from a crash until a load finishes.
  bool reloadingAfterCrash = false;

  ~Parts() {
    // The outbox can outlive this object, as sink shares it. Without its view it drops later lines
    // instead of running them in a destroyed one.
    outbox->attach(nullptr);
    // Cleared only while it is still this window's, so that a presenter set by someone else stays.
    if (presenter && ui::currentPresenter() == presenter) ui::setPresenter(nullptr);
    presenter.reset();
    // Disconnected before the window is destroyed, as destruction can itself emit signals, and
    // they would reach an object that is being taken apart.
    if (content) g_signal_handlers_disconnect_by_data(content, this);
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    if (window) {
      g_signal_handlers_disconnect_by_data(window, this);
      gtk_widget_destroy(window);
    }
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
  }

  // One message of the page. It is refused unless the view shows a page of the application and the
  // message carries this launch's secret.
  void receive(JSCValue* value, WebKitScriptMessageReply* answer) {
    JSCContext* js = jsc_value_get_context(value);
    const char* shown = webkit_web_view_get_uri(view);
    if (!session || !shown || !isAppURL(shown) || !jsc_value_is_string(value)) {
      refuse(answer, "the page may not use Tideway's bridge");
      return;
    }
    // `text` and `message` are views into this buffer, so it is freed only after the session has
    // taken the message.
    gchar* raw = jsc_value_to_string(value);
    const std::string_view text(raw);
    // The injected script puts the secret on the first line. For "abc\n{}" the split is 3, the
    // secret "abc" and the message "{}"; later newlines belong to the message.
    const std::size_t split = text.find('\n');
    if (split == std::string_view::npos || !secret->matches(text.substr(0, split))) {
      g_free(raw);
      refuse(answer, "the message does not carry this launch's secret");
      return;
    }
    const std::string_view message = text.substr(split + 1);
    const std::size_t number = ++messageNumber;
    // The limit counts the message without its secret, and a message of exactly that size still
    // passes. A longer one is refused through the session, and its reply is null rather than an
    // error.
    if (message.size() > BridgeSession::kMessageLimitBytes) {
      session->refuse("Message too long", number);
      reply(answer, jsc_value_new_null(js));
    } else if (mayBeHello(message) && BridgeSession::readHello(message)) {
      reply(answer, jsc_value_new_string(js, session->welcome().c_str()));
    } else {
      // A call's first answer comes back as this message's reply; anything else is answered at once.
      const auto id = json::leadingTextMember(message, "type") == "call" ? json::leadingTextMember(message, "id")
                                                                         : std::nullopt;
      // Kept before the call is handed on, so that the reply is in place whenever the answer
      // comes. A call whose id is already waiting is not kept: its own reply is null, at once.
      const bool kept = id && outbox->keepReply(*id, answer, js);
      session->receive(message, number);
      if (!kept) reply(answer, jsc_value_new_null(js));
    }
    g_free(raw);
  }

  // The page's promise is rejected with the same general text each time; the actual reason goes
  // only to the log.
  void refuse(WebKitScriptMessageReply* answer, const char* why) {
    HostLog::warning(std::string("refused a bridge message: ") + why);
    webkit_script_message_reply_return_error_message(answer, "Refused by Tideway");
  }

  // Returns true when the decision was made here; false leaves it to WebKit's default handling, as
  // for responses.
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (mayNavigateTo(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        HostLog::warning("refused to navigate away from the application, to " + uri);
        webkit_policy_decision_ignore(decision);
      }
      return true;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      HostLog::warning("refused to open a new window");
      webkit_policy_decision_ignore(decision);
      return true;
    }
    return false;
  }

  void loadChanged(WebKitLoadEvent event) {
    // Acts on the commit, not on the start of the load: until then the old document is still there
    // and may be waiting for its replies.
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document: the listeners of the one before went with it, and its waiting replies.
      messageNumber = 0;
      outbox->releaseReplies();
      if (session) session->pageLeft();
    }
    if (event == WEBKIT_LOAD_FINISHED) {
      // A finished load earns the page another automatic reload, should it crash later.
      reloadingAfterCrash = false;
      const char* shown = webkit_web_view_get_uri(view);
      HostLog::debug(std::string("the page has loaded: ") + (shown ? shown : ""));
    }
  }

  void webProcessEnded(WebKitWebProcessTerminationReason reason) {
    // The application ended the process through WebKit's API, so there is no crash to recover
    // from.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const std::string why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
    // A second end without a finished load in between stops the reloading; otherwise a page that
    // crashes while it loads would be started over without end.
    if (reloadingAfterCrash) {
      HostLog::error("the web content process " + why + " again before the page had loaded; it is not loaded again");
      return;
    }
    HostLog::error("the web content process " + why + "; loading the page again");
    reloadingAfterCrash = true;
    const char* shown = webkit_web_view_get_uri(view);
    webkit_web_view_load_uri(view, shown && isAppURL(shown) ? shown : kStartURL.c_str());
  }

  void titleChanged() {
    const char* title = webkit_web_view_get_title(view);
    // A page with no title, or an empty one, gets the configured title back.
    gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : options.title.c_str());
  }

  bool build(std::string& error);
};

// The checks that can return false come before any WebKit or GTK object is made. After them the
// order follows the dependencies: the secret before the script that contains it, the context and
// the content manager before the view that is constructed with them, and the view before it is put
// into the window.
bool WebViewWindow::Parts::build(std::string& error) {
  GtkApplication* application = ui::gtk::DesktopEventLoop::application();
  if (!application) {
    error = "no desktop event loop runs this application";
    return false;
  }
  try {
    secret = LaunchToken::mint();
  } catch (const std::runtime_error&) {
    error = "cannot make the launch's secret";
    return false;
  }
  // AppScheme keeps a reference to the bridge, so options.bridge must be set and must outlive this
  // window.
  scheme = std::make_unique<AppScheme>(
      *options.bridge, options.window.getString("contentSecurityPolicy").value_or(kDefaultContentSecurityPolicy));

  const std::string dataFolder = options.dataPath + "/WebKit";
  const std::string cacheFolder = options.dataPath + "/Caches/WebKit";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataFolder.c_str(), "base-cache-directory", cacheFolder.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // WebKit accepts this only before the context has started its first web process, hence before
  // there is a view.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Parts*>(self)->scheme->answer(request); }, this,
      nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kAppScheme);

  content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive unheard. The detail
  // after "::" must be the same name as kMessageHandlerName.
  g_signal_connect(content, "script-message-with-reply-received::tideway",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* answer,
                                  gpointer self) -> gboolean {
                     static_cast<Parts*>(self)->receive(value, answer);
                     // Tells WebKit that the reply is taken care of, be it already given or kept
                     // in the outbox.
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName, nullptr);
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const gchar* allowed[] = {pattern.c_str(), nullptr};
  // The script contains the secret, so it goes only into top-level documents whose URL matches the
  // application's origin.
  WebKitUserScript* script = webkit_user_script_new(bridgeScript(secret->text()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.window.getBool("developerExtras").value_or(false));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Console messages beside Tideway's own debug lines.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, HostLog::enabled(HostLog::Level::debug));
  // The context and the content manager can be given to a web view only at construction, so both
  // are passed as properties here.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean { return static_cast<Parts*>(self)->decide(decision, type); }),
                   this);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<Parts*>(self)->loadChanged(event);
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Parts*>(self)->webProcessEnded(reason);
                   }),
                   this);
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     static_cast<Parts*>(self)->titleChanged();
                   }),
                   this);

  window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window),
                              static_cast<int>(options.window.getInt("width").value_or(kDefaultWidth)),
                              static_cast<int>(options.window.getInt("height").value_or(kDefaultHeight)));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the window asks the whole application to end. TRUE keeps GTK from destroying the
  // window, so `window` and `view` stay valid until the destructor runs.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     ui::Application::shared().terminate(0);
                     return TRUE;  // the window goes with the host, once the application has ended
                   }),
                   this);
  // Lines flushed before this point have no view and are dropped.
  outbox->attach(view);
  return true;
}

// On failure the half-built parts are destroyed on return, and `error` says why.
std::unique_ptr<WebViewWindow> WebViewWindow::open(const WebWindowOptions& options, std::string& error) {
  auto parts = std::make_unique<Parts>();
  parts->options = options;
  if (!parts->build(error)) return nullptr;
  return std::unique_ptr<WebViewWindow>(new WebViewWindow(std::move(parts)));
}

WebViewWindow::WebViewWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Defined here because unique_ptr needs the complete Parts to delete it, and the type is completed
// in this file.
WebViewWindow::~WebViewWindow() = default;

std::shared_ptr<MessageSink> WebViewWindow::sink() { return parts_->outbox; }

// To be called after a successful open. The session comes first and the load last; the presenter
// and the URL opener are set in between, so they are ready before the page can ask the runtime for
// anything.
void WebViewWindow::start(Runtime& runtime, json::JsonArray plugins) {
  parts_->session.emplace(runtime, std::move(plugins), false, parts_->options.dev);
  parts_->presenter = std::make_shared<ui::gtk::DesktopPresenter>(GTK_WINDOW(parts_->window));
  ui::setPresenter(parts_->presenter);
  ui::Application::shared().setURLOpener(std::make_shared<ui::gtk::DesktopURLOpener>(parts_->options.appId));
  ui::gtk::WindowLifecycle::follow(GTK_WINDOW(parts_->window));
  gtk_widget_show_all(parts_->window);
  webkit_web_view_load_uri(parts_->view, kStartURL.c_str());
}

// Ends only the session: the window stays, and messages from its page are refused from now on.
void WebViewWindow::stop() { parts_->session.reset(); }

// The reload commits a new document, so loadChanged releases the waiting replies and tells the
// session that the page has left.
void WebViewWindow::reloadPage() { webkit_web_view_reload(parts_->view); }

}  // namespace tideway::runtime::desktop
