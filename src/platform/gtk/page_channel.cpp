// Commands from the pages (built into the web views' module): each one
// arrives as a script message with a reply, runs on the shell's command
// thread, and is answered as JSON text.

#include <atomic>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/gtk/ascii_json.h"
#include "platform/gtk/log_line.h"
#include "platform/gtk/web_module.h"

namespace vemora::gtk {

namespace {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Replies from this size on are built in a script engine of their own and
// followed by a trim of the allocator.
constexpr size_t kBigReplyBytes = 256 * 1024;

// The reply of one page command. The WebKit objects are only touched on the
// event-loop thread; resolve and reject may come from any thread.
class PageReply final : public CommandReply {
 public:
  PageReply(WebHost* shell, std::string name, WebKitScriptMessageReply* reply, JSCContext* context, bool trace)
      : shell_(shell), name_(std::move(name)), reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))), trace_(trace) {}

  ~PageReply() override {
    // A command dropped without an answer must not leave the page waiting.
    answer("err", json_string("Command " + name_ + " gave no answer"));
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    if (!shell_->post([reply, context] {
          webkit_script_message_reply_unref(reply);
          g_object_unref(context);
        })) {
      // The loop has ended; the process is on its way out.
    }
  }

  void resolve(std::string json_text) override { answer("ok", std::move(json_text)); }
  void reject(std::string json_text) override { answer("err", std::move(json_text)); }

 private:
  void answer(const char* key, std::string json_text) {
    if (answered_.exchange(true)) return;
    const bool big = json_text.size() >= kBigReplyBytes;
    // As ASCII, the text is a script string of one byte a character.
    std::string wrapped = std::string("{\"") + key + "\":" + desktop::ascii_json(json_text) + "}";
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    // Sent as the JSON text, parsed by the page: built as a value here, a
    // snapshot with a year of history would also live as objects in this
    // process's script heap. The loop drops what is posted once it has
    // ended; the quit ends it only after its answer has been posted (the
    // page, and the process it runs in, go with ours in any case).
    std::string traced = trace_ ? name_ : std::string();
    shell_->post([reply, context, big, wrapped = std::move(wrapped), traced = std::move(traced)] {
      // Once sent, the text is garbage, but a string of the shared script
      // context lives until that engine next collects, which an idle window
      // process may put off indefinitely: a year's snapshot frame is 4 MB as
      // a script string, and two whole frames were still held a minute after
      // the page had loaded. A big answer is built in an engine of its own
      // instead, which ends, and frees it, as soon as the answer has gone.
      JSCContext* own = big ? jsc_context_new() : nullptr;
      JSCValue* value = jsc_value_new_string(own != nullptr ? own : context, wrapped.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      if (own != nullptr) g_object_unref(own);
      if (!traced.empty()) log_line("[tova] desktop: answered %s\n", traced.c_str());
    });
    if (big) shell_->trim_soon();
  }

  WebHost* shell_;
  std::string name_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool trace_;
  std::atomic<bool> answered_{false};
};

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* views = static_cast<WebKitViews*>(data);
  WebHost& host = views->host;
  char* text = jsc_value_to_json(value, 0);
  nlohmann::json message = nlohmann::json::parse(text != nullptr ? text : "null", nullptr, /*allow_exceptions=*/false);
  g_free(text);
  std::string name;
  std::string args = "{}";
  if (message.is_object() && message.contains("cmd") && message["cmd"].is_string()) {
    name = message["cmd"].get<std::string>();
    if (message.contains("args") && !message["args"].is_null())
      args = message["args"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  auto page_reply = std::make_shared<PageReply>(&host, name, reply, jsc_value_get_context(value), views->trace);
  if (name.empty()) {
    page_reply->reject(json_string("a command is {cmd, args}"));
    return TRUE;
  }
  host.page_command(std::move(name), std::move(args), std::move(page_reply));
  return TRUE;
}

}  // namespace vemora::gtk
