#pragma once

// How the polls of a paid task count the service's answers that it has no such task.

#include <string>
#include <vector>

namespace velmar {

/// Gone answers (404, 410) in a row that give a task up once the service told its status: a
/// node of a relay that does not know the task answers 404 too.
inline constexpr int GONE_ANSWERS_IN_A_ROW = 3;

/// Gone answers that gave a task up, as they came, and that they repeated:
/// "HTTP 410、404、404（连续3次）".
inline std::string repeated_gone_answers_text(const std::vector<int>& answers) {
  std::string codes;
  for (const int status : answers) {
    if (!codes.empty()) codes += "、";
    codes += std::to_string(status);
  }
  return "HTTP " + codes + "（连续" + std::to_string(answers.size()) + "次）";
}

/// The answers of one task's polls that say the service has no such task (404, 410). Before
/// the service told the task's status, the first one decides; after, only
/// GONE_ANSWERS_IN_A_ROW of them in a row, with no other outcome between (a lost connection
/// included), give the task up. Used by one poll loop on one thread.
class GoneAnswers {
 public:
  /// `status_seen`: the service told the task's status before these polls (a task id it gave
  /// an earlier run is such a word).
  explicit GoneAnswers(bool status_seen = false) : status_seen_(status_seen) {}

  static bool is_gone(int status) { return status == 404 || status == 410; }

  /// Counts one poll's outcome (`status` 0: no answer at all); true for a gone answer.
  bool count(int status) {
    const bool gone = is_gone(status);
    if (gone) {
      in_a_row_.push_back(status);
    } else {
      in_a_row_.clear();
    }
    return gone;
  }
  /// A poll had the task's status.
  void saw_status() { status_seen_ = true; }
  bool status_seen() const { return status_seen_; }
  /// Whether the gone answer just counted is to be asked again rather than give the task up.
  bool ask_again() const {
    return status_seen_ && static_cast<int>(in_a_row_.size()) < GONE_ANSWERS_IN_A_ROW;
  }
  /// The status codes of the gone answers in a row so far, in the order they came (empty
  /// after any other outcome).
  const std::vector<int>& in_a_row() const { return in_a_row_; }

 private:
  bool status_seen_;
  std::vector<int> in_a_row_;
};

}  // namespace velmar
