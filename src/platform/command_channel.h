#pragma once
// How commands of the web interface reach the program and how they are
// answered.

#include <functional>
#include <memory>
#include <string>

namespace vemora {

// The channel back to the page that invoked a command, implemented by each
// shell. Exactly one of the two is called, once, on whatever thread the
// command ends on; a shell ignores any answer after the first.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  // The command's result, as JSON text.
  virtual void resolve(std::string json_text) = 0;
  // The command's error value, as JSON text (a string, or an array of texts).
  virtual void reject(std::string json_text) = 0;
};

// The one receiver of every command: its name, its named arguments as the
// text of a JSON object ("{}" when the page sent none) and the reply. Returns
// false when it knows no command of that name; the shell then answers
// "Command <name> not found" itself and the reply must stay unanswered.
using CommandChannelHandler =
    std::function<bool(std::string name, std::string args_json, std::shared_ptr<CommandReply> reply)>;

}  // namespace vemora
