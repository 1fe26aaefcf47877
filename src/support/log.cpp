#include "support/log.h"

#include <algorithm>
#include <chrono>

namespace zalvex::support {

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kProgramNameMax = 31;

}  // namespace

int weekdayOf(int year, int month, int day) {
    const std::chrono::sys_days date = std::chrono::year(year) / month / day;
    return static_cast<int>(std::chrono::weekday(date).c_encoding());
}

Log::Log(platform::Env& env, Console& console) : env_(env), console_(console) {}

Log::~Log() {
    if (file_) console_.clearLogHook();
}

Result<std::unique_ptr<platform::File>> Log::openOnce(const std::string& path, bool& sharingConflict) {
    using platform::Access;
    using platform::Share;
    platform::DiagnosticHold held(env_);
    auto file = env_.open(path, Access::Write, Share::DenyWrite);
    if (!file && file.status().dosError() == platform::doserr::NoSuchFile) {
        held.drop();  // a missing log is made
        auto created = env_.create(path, Share::DenyWrite);
        if (created) (void)(*created)->close();
        file = created ? env_.open(path, Access::Write, Share::DenyWrite) : created.status();
    }
    auto told = held.take();
    sharingConflict =
        std::any_of(told.begin(), told.end(), [](const auto& d) { return d.reason == platform::kSharingConflict; });
    // A conflict that is waited for is told once, by the wait.
    if (!file && !sharingConflict)
        for (const auto& d : told) env_.report(d);
    return file;
}

Status Log::openLog(const std::string& path, char mark) {
    if (file_) return Status::ok();
    bool conflict = false;
    auto opened = openOnce(path, conflict);
    if (!opened && conflict) {
        // Another program writes the log right now: as DOS programs do, wait
        // for it a few seconds before going on without a log.
        env_.report({platform::FileDiagnostic::Action::Wait, path, std::nullopt,
                     std::string(platform::kSharingConflict) + "; trying again for up to " +
                         std::to_string(kSharingWaitMs / 1000) + " s"});
        for (int waited = 0; !opened && conflict && waited < kSharingWaitMs; waited += kSharingRetryMs) {
            env_.pause(kSharingRetryMs);
            opened = openOnce(path, conflict);
        }
        if (!opened && conflict)
            env_.report({platform::FileDiagnostic::Action::Open, path, std::nullopt,
                         std::string(platform::kSharingConflict) + " for " + std::to_string(kSharingWaitMs / 1000) +
                             " s: going on without the log"});
    }
    if (!opened) {
        Status failed = opened.status().as(StatusCode::OpenFailed, path);
        console_.printStatus(failed);
        return failed;
    }
    file_ = std::move(*opened);
    path_ = path;
    writeError_ = Status::ok();
    {
        platform::DiagnosticHold held(env_);
        if (auto end = file_->seekEnd(); !end) stop(end.status(), held.take(), kLinesLost);
    }
    console_.setLogHook([this](const std::string& text, char m) { writeLogLine(text, m); });
    headerWritten_ = false;
    timeSeparator_ = env_.timeSeparator();
    defaultMark_ = mark != 0 ? mark : '#';
    return Status::ok();
}

void Log::setLogProgramName(const std::string& name) { programName_ = name.substr(0, kProgramNameMax); }

void Log::writeLogLine(const std::string& text, char mark) {
    if (!file_ || !writeError_.isOk()) return;
    const platform::LocalTime now = env_.now();
    // Header and line go out in one write: a run killed meanwhile leaves
    // whole lines or none.
    std::string out;
    if (!headerWritten_ && programName_) {
        const char* weekday = kWeekdays[weekdayOf(now.year, now.month, now.day)];
        const char* month = now.month >= 1 && now.month <= 12 ? kMonths[now.month - 1] : "???";
        out = formatText("\r\n----------  %s %02d %s %02d%s%s\r\n", weekday, now.day, month, now.year % 100,
                         programName_->empty() ? "" : ", ", programName_->c_str());
    }
    headerWritten_ = true;

    // The text up to a NUL, without control characters at either end.
    std::string_view body(text.data(), std::min(text.size(), text.find('\0')));
    while (!body.empty() && static_cast<unsigned char>(body.front()) < 32) body.remove_prefix(1);
    while (!body.empty() && static_cast<unsigned char>(body.back()) < 32) body.remove_suffix(1);

    out += formatText("%c %2d%c%02d%c%02d  ", mark != 0 ? mark : defaultMark_, now.hour, timeSeparator_, now.minute,
                      timeSeparator_, now.second);
    out.append(body);
    out.append("\r\n");
    append(out);
}

void Log::append(const std::string& text) {
    // What the file tells standard error of a failure is held: the log says
    // it once, below.
    platform::DiagnosticHold held(env_);
    auto end = file_->seekEnd();
    if (!end) return stop(end.status(), held.take(), kLinesLost);
    auto done = file_->write(text.data(), text.size());
    if (done && *done == text.size()) return;
    // Part of the line may be in the file: it is cut back to where the line
    // began, so that the log holds whole lines only.
    if (auto back = file_->seek(*end); back && *back == *end) (void)file_->truncateHere();
    stop(done ? Status::fileError(StatusCode::WriteFailed, platform::doserr::Unmapped, {}, platform::kNoProgress)
              : done.status(),
         held.take(), kLinesLost);
}

void Log::stop(const Status& failure, const std::vector<platform::FileDiagnostic>& told, const char* more) {
    if (!writeError_.isOk()) return;
    const int error = failure.dosError() != 0 ? failure.dosError() : platform::doserr::Unmapped;
    writeError_ = Status::fileError(StatusCode::WriteFailed, error, path_, failure.hostText());
    // One line on standard error: the file's own, where it told one (it
    // names the host path), with what follows for the log.
    platform::FileDiagnostic line {platform::FileDiagnostic::Action::Write, path_, std::nullopt,
                                   failure.hostText().empty() ? errorText(error) : failure.hostText()};
    for (const auto& d : told)
        if (d.action == platform::FileDiagnostic::Action::Write) line = d;
    line.reason += more;
    env_.report(line);
}

Status Log::closeLog() {
    if (!file_) return Status::fileError(StatusCode::WriteFailed, platform::doserr::BadFileNumber, path_);
    platform::DiagnosticHold held(env_);
    if (Status closed = file_->close(); !closed) {
        // A log that failed before has said so.
        stop(closed, held.take(), "");
        return writeError_;
    }
    file_.reset();
    console_.clearLogHook();
    return Status::ok();
}

}  // namespace zalvex::support
