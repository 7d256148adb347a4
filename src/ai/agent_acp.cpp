/*
 * Asks a command-line agent one question by exchanging JSON messages, one per line, over its stdin
 * and stdout. run_acp_session starts the process, hands it to acp_converse and turns the collected
 * text into the reply or an error. acp_converse sends three requests in turn, initialize,
 * session/new and session/prompt, each one only after the answer to the one before. Answer text
 * arrives in between, in session/update messages, and gathers in one string that has a size cap. A
 * single deadline covers every send and receive of the conversation.
 */
#include "ai/agent_acp.h"

#include <algorithm>

#include "ai/agent_discovery.h"
#include "ai/agent_text.h"
#include "ai/ai_messages.h"
#include "base/json/parser.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/white_space.h"
#include "base/utf8.h"

namespace vemora {
namespace {

// Answer text beyond this is not one anyone reads; the rest is dropped.
constexpr size_t kMaxCollectedBytes = size_t{1} << 20;

// Names the request whose answer is awaited: id 0, 1 or 2 in this order. An answer with another
// id, or one that comes in the wrong phase, is skipped.
enum class Phase : uint8_t { Initializing, OpeningSession, Prompting };

AgentReply fail(std::string text) { return std::unexpected(std::move(text)); }

std::string acp_error(std::string_view what) { return std::string(ai_text::kAcpError) + std::string(what); }

// The id of an answer when it is a JSON integer that is not negative.
std::optional<uint64_t> answer_id(const nlohmann::json& message) {
  const auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  // The unsigned case comes first because is_number_integer is true for unsigned values too, and a
  // large one would not fit in int64_t. An id such as "1" or 1.0 gives no value.
  if (id->is_number_unsigned()) return id->get<uint64_t>();
  if (id->is_number_integer() && id->get<int64_t>() >= 0) return static_cast<uint64_t>(id->get<int64_t>());
  return std::nullopt;
}

nlohmann::json request(uint64_t id, std::string_view method, nlohmann::json params) {
  // nlohmann turns a braced list of pairs that each start with a string into an object, so this is
  // one object with four keys.
  return {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

nlohmann::json initialize_request() {
  return request(0, "initialize",
                 {{"clientCapabilities", {{"fs", {{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}},
                  {"clientInfo", {{"name", "mora-vi"}, {"title", "Vemora"}, {"version", "1.0.0"}}},
                  {"protocolVersion", 1}});
}

// Looks at each level's type before going into it, so an update of an unexpected shape adds
// nothing and does not throw. An update without a string sessionUpdate is still searched for text.
void on_session_update(const nlohmann::json& message, std::string& collected) {
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  const auto update = params->find("update");
  if (update == params->end() || !update->is_object()) return;
  const auto kind = update->find("sessionUpdate");
  // Thoughts, tool calls and plans are not the answer.
  if (kind != update->end() && kind->is_string() && kind->get_ref<const std::string&>() != "agent_message_chunk") return;
  if (const auto content = update->find("content"); content != update->end()) collect_acp_text(*content, collected);
  if (const auto delta = update->find("delta"); delta != update->end()) collect_acp_text(*delta, collected);
}

}  // namespace

// Appends the text found in a string, an array or an object, depth first and in order. For example
// {"content":[{"text":"a"},{"text":"b"}]} adds "ab". Other kinds of value add nothing.
void collect_acp_text(const nlohmann::json& value, std::string& collected) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // The min keeps the subtraction from wrapping below zero, should the string already be longer
    // than the cap.
    const size_t room = kMaxCollectedBytes - std::min(kMaxCollectedBytes, collected.size());
    if (text.size() <= room) {
      collected += text;
      return;
    }
    // Cut where a character begins.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // With room for 2 bytes and the 3-byte text "aé", byte 2 is a continuation byte, so the cut
    // steps back to 1 and only "a" is added.
    collected.append(text, 0, cut);
    return;
  }
  if (value.is_array()) {
    for (const nlohmann::json& element : value) collect_acp_text(element, collected);
    return;
  }
  if (value.is_object()) {
    // A string under "text" wins and "content" is then not looked at, so a block that has both is
    // not collected twice.
    const auto text = value.find("text");
    if (text != value.end() && text->is_string()) {
      collect_acp_text(*text, collected);
      return;
    }
    if (const auto content = value.find("content"); content != value.end()) collect_acp_text(*content, collected);
  }
}

// Writes one message as a single line. A timeout gets its own error text, apart from other write
// failures, which carry the runner's description.
std::expected<void, std::string> send_acp_line(ProcessRunner& agent, const nlohmann::json& message,
                                               ProcessClock::time_point deadline) {
  std::string line;
  json::Writer writer(line, json::Style::Compact);
  writer.any(message);
  // A prompt that is not UTF-8 would make a line that is not JSON.
  if (!is_valid_utf8(line)) return std::unexpected(std::string(ai_text::kAcpCannotEncode) + "invalid UTF-8");
  line.push_back('\n');
  auto written = agent.write_input(line, deadline);
  if (written) return {};
  if (written.error().timed_out) return std::unexpected(std::string(ai_text::kAgentTimedOut));
  return std::unexpected(std::string(ai_text::kAcpCannotSend) + written.error().description);
}

// Returns the collected text when the prompt is answered without an error, and also when the
// output ends early, in any phase, so the result may be empty or partial. A timeout drops what was
// collected.
AgentReply acp_converse(ProcessRunner& agent, LineChannel& lines, ProcessClock::time_point deadline,
                        std::string_view prompt, std::string_view cwd) {
  std::string collected;
  if (auto sent = send_acp_line(agent, initialize_request(), deadline); !sent) return fail(sent.error());
  Phase phase = Phase::Initializing;

  for (;;) {
    // Checked on every pass, so an agent that keeps printing lines cannot hold the loop past the
    // deadline.
    if (ProcessClock::now() >= deadline) return fail(std::string(ai_text::kAgentTimedOut));
    LineChannel::Received received = lines.receive(deadline);
    if (received.status == LineChannel::Status::TimedOut) return fail(std::string(ai_text::kAgentTimedOut));
    // A line that is not UTF-8 ends the agent's output as its end would.
    if (received.status == LineChannel::Status::Closed || !is_valid_utf8(received.line)) return collected;

    const std::string_view text = trim_white_space(received.line);
    if (text.empty()) continue;
    auto parsed = json::parse(text);
    // Agents print log lines between their messages.
    if (!parsed) continue;
    const nlohmann::json message = json::to_dynamic(*parsed);

    if (message.is_object()) {
      const auto method = message.find("method");
      // A message with a method is the agent's own request or notice. It is handled before ids are
      // compared because the agent numbers its requests itself, and its id 0 must not pass for our
      // answer.
      if (method != message.end() && method->is_string()) {
        const std::string& name = method->get_ref<const std::string&>();
        // Only a message with an id expects a reply. The check also guards message["id"] below,
        // since reading an absent key of a const object is undefined in nlohmann. The id is echoed
        // as it came, whatever its type.
        const bool has_id = message.contains("id");
        std::optional<nlohmann::json> answer;
        if (name == "session/request_permission") {
          if (has_id) {
            answer = nlohmann::json{{"id", message["id"]},
                                    {"jsonrpc", "2.0"},
                                    {"result", {{"outcome", {{"outcome", "cancelled"}}}}}};
          }
        } else if (name == "session/update") {
          on_session_update(message, collected);
        } else if (has_id) {
          // We offer the agent nothing: no files, no terminal.
          answer = nlohmann::json{{"error", {{"code", -32601}, {"message", "method not supported (read-only)"}}},
                                  {"id", message["id"]},
                                  {"jsonrpc", "2.0"}};
        }
        if (answer) {
          if (auto sent = send_acp_line(agent, *answer, deadline); !sent) return fail(sent.error());
        }
        continue;
      }
    }

    if (!message.is_object()) continue;
    const std::optional<uint64_t> id = answer_id(message);
    if (!id) continue;
    if (phase == Phase::Initializing && *id == 0) {
      // An agent that refuses initialize may still open a session.
      nlohmann::json params = {{"cwd", cwd}, {"mcpServers", nlohmann::json::array()}};
      if (auto sent = send_acp_line(agent, request(1, "session/new", std::move(params)), deadline); !sent) {
        return fail(sent.error());
      }
      phase = Phase::OpeningSession;
    } else if (phase == Phase::OpeningSession && *id == 1) {
      const auto result = message.find("result");
      const nlohmann::json* session = nullptr;
      if (result != message.end() && result->is_object()) {
        const auto found = result->find("sessionId");
        if (found != result->end() && found->is_string() && !is_blank(found->get_ref<const std::string&>())) {
          // Points into message, which lives until the end of this pass; the value is copied into
          // params below.
          session = &*found;
        }
      }
      if (session == nullptr) return fail(acp_error(ai_text::kAcpNoSession));
      nlohmann::json params = {
          {"prompt", nlohmann::json::array({{{"text", prompt}, {"type", "text"}}})},
          {"sessionId", *session},
      };
      if (auto sent = send_acp_line(agent, request(2, "session/prompt", std::move(params)), deadline); !sent) {
        return fail(sent.error());
      }
      phase = Phase::Prompting;
    } else if (phase == Phase::Prompting && *id == 2) {
      const auto error = message.find("error");
      // The result itself is not read, since the answer text has already come through the updates.
      if (error == message.end()) return collected;
      if (error->is_object()) {
        const auto text = error->find("message");
        if (text != error->end() && text->is_string()) return fail(acp_error(text->get_ref<const std::string&>()));
      }
      // Reached when the error is not an object or has no string message, so even a null error
      // counts as a failure.
      return fail(acp_error(ai_text::kAcpAgentError));
    }
  }
}

AgentReply run_acp_session(std::string_view command, const std::vector<std::string>& arguments,
                           std::string_view system_prompt, std::string_view user_prompt, uint32_t timeout_seconds) {
  const std::string_view program = trim_white_space(command);
  if (program.empty()) return fail(std::string(ai_text::kNoAcpAgent));
  const std::string prompt = agent_prompt_text(system_prompt, user_prompt);
  // A timeout of 0 becomes 1 second; otherwise the deadline would have passed before the first
  // message.
  const auto duration = std::chrono::seconds(std::max<uint32_t>(timeout_seconds, 1));

  auto start_failure = [&](std::string_view why) {
    return std::string(ai_text::kStartFailedOpen) + std::string(program) + std::string(ai_text::kStartFailedClose) +
           std::string(why);
  };
  // The prompt travels escaped inside JSON, but the agent would read it back
  // as a text that stops early; what reaches the agent is whole or nothing.
  if (prompt.find('\0') != std::string::npos) return fail(start_failure(ai_text::kPromptHoldsNul));
  auto work_dir = agent_work_dir();
  if (!work_dir) return fail(start_failure(work_dir.error()));

  ProcessOptions options;
  // The trimmed command is one argument as a whole and is not split at spaces; further arguments
  // come only from the list.
  options.argv.emplace_back(program);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = environment_with("PATH", agent_path_env());
  options.work_dir = *work_dir;
  options.pipe_stdin = true;
  options.stdout_mode = OutputMode::Lines;
  options.stderr_mode = OutputMode::Drain;
  auto started = ProcessRunner::start(std::move(options));
  if (!started) return fail(start_failure(started.error()));
  ProcessRunner& agent = **started;

  // Taken after the start, so the time spent launching the process does not count.
  const auto deadline = ProcessClock::now() + duration;
  AgentReply conversed = acp_converse(agent, agent.stdout_lines(), deadline, prompt, work_dir->string());
  // Both calls come before the result is looked at, so the agent is also stopped when the
  // conversation failed.
  agent.close_input();
  agent.kill_group();
  if (!conversed) return conversed;

  // Escape codes go first, as one at either end would shield white space from the trim. The
  // trimmed view is copied within the same expression, while the stripped text still exists.
  const std::string answer(trim_white_space(strip_ansi(*conversed)));
  if (looks_logged_out(answer)) return fail(std::string(ai_text::kAgentLoggedOut));
  if (answer.empty()) return fail(std::string(ai_text::kAgentNoOutput));
  return answer;
}

}  // namespace vemora
