/*
 * Collects lines under mutex_ until flush swaps them out on the main queue, where deliver splits
 * them between scripts and kept replies. A kept reply owns one reference to the reply and one to
 * its context; deliver or releaseReplies gives both back after answering.
 */
#include "runtime/desktop/PageOutbox.hpp"

#include "json/JsonText.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "runtime/desktop/BridgeScript.hpp"

namespace tideway::runtime::desktop {

namespace {

// The call a result or error line answers (its "id"), if any.
std::optional<std::string> answeredCall(const std::string& line) {
  // A plain prefix test, so "type" must be the first member and written without spaces; any other
  // line travels as script.
  if (line.rfind(R"({"type":"result")", 0) != 0 && line.rfind(R"({"type":"error")", 0) != 0) return std::nullopt;
  return json::leadingTextMember(line, "id");
}

// Uses up the caller's reference to the value and the kept one to the reply.
void answer(WebKitScriptMessageReply* reply, JSCValue* value) {
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
}

}  // namespace

PageOutbox::~PageOutbox() { releaseReplies(); }

void PageOutbox::send(std::string line) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    // Set under the same lock as the push: three sends before a flush make one task, which takes
    // all three lines.
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) {
    platform::dispatch::DispatchQueue::main().async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->flush();
    });
  }
}

void PageOutbox::attach(WebKitWebView* view) {
  if (!view) releaseReplies();
  view_ = view;
}

bool PageOutbox::keepReply(const std::string& id, WebKitScriptMessageReply* reply, JSCContext* context) {
  // Checked before the references are taken, so a refused duplicate leaves none behind.
  if (replies_.count(id)) return false;
  replies_.emplace(id, KeptReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))});
  return true;
}

void PageOutbox::releaseReplies() {
  for (auto& [id, kept] : replies_) {
    answer(kept.reply, jsc_value_new_null(kept.context));
    g_object_unref(kept.context);
  }
  replies_.clear();
}

void PageOutbox::flush() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(lines_);
    scheduled_ = false;
  }
  // Without a view the lines are dropped, not saved for a later one.
  if (view_ && !lines.empty()) deliver(lines);
}

// In order: the lines before an answer with a kept reply go as one script, then the answer as its reply.
void PageOutbox::deliver(std::vector<std::string>& lines) {
  std::vector<std::string> script;
  const auto sendScript = [&] {
    if (script.empty()) return;
    const std::string text = deliveryScript(script);
    webkit_web_view_evaluate_javascript(view_, text.data(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    script.clear();
  };
  for (auto& line : lines) {
    const auto id = replies_.empty() ? std::nullopt : answeredCall(line);
    // With a reply kept for the second of three lines, the page gets a script, the reply, then
    // another script.
    const auto kept = id ? replies_.find(*id) : replies_.end();
    if (kept == replies_.end()) {
      script.push_back(std::move(line));
      continue;
    }
    sendScript();
    answer(kept->second.reply, jsc_value_new_string(kept->second.context, line.c_str()));
    g_object_unref(kept->second.context);
    replies_.erase(kept);
  }
  sendScript();
}

}  // namespace tideway::runtime::desktop
