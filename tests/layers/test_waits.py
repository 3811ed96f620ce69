#!/usr/bin/python3
"""Checks that every wait in the tests takes its bound from one place.

A test waits for what another thread or process brings about. A wait for what
must happen ends as soon as it happens; its bound only ends a wait for what
never comes, so it is vyr_test::patience (tests/common/eventually.h), generous
enough for a machine busy with builds. Our helpers (eventually,
eventually_delivering_events, VyrTestShell::wait_until) take it by default;
Qt's and the standard library's waits are given vyr_test::patience_ms or
vyr_test::patience.

A wait meant to time out (that something does not happen) takes a short bound
of its own and says so: it stands inside EXPECT_FALSE or ASSERT_FALSE. A quiet
period, in which the test lets time pass so that what must not happen could
show, is vyr_test::for_a_while(ms). A bound of 0 only looks and does not wait.

This test reads every source file under tests/ and names each wait off that
road: a wait with a bound of its own outside EXPECT_FALSE, a Qt wait left to
its own default (5 s for most, 30 s for a process), a wait expected to time
out that would sit out the whole patience, and a poll of the test's own (a
loop that sleeps until a count or a time runs out) not bound by patience.
"""
import os
import re
import sys

# The waits, with the place of the bound among their arguments. Ours wait
# with patience when given no bound; Qt's wait 5 or 30 s.
OUR_WAITS = {"wait_until": 1, "eventually": 1, "eventually_delivering_events": 1}
QT_WAITS = {
    "qWaitFor": 1,
    "qWaitForWindowExposed": 1,
    "qWaitForWindowActive": 1,
    "waitForFinished": 0,
    "waitForStarted": 0,
    "waitForReadyRead": 0,
    "waitForBytesWritten": 0,
    "waitForConnected": 0,
    "waitForDisconnected": 0,
    "waitForNewConnection": 0,
}
# A condition variable's wait_for(lock, duration[, predicate]), a future's
# wait_for(duration), a platform event's wait(ms), a signal spy's wait(ms).
MEMBER_WAITS = {"wait_for", "wait"}

CALL = re.compile(r"(\.|->|::)?\s*(?<![\w])(" + "|".join(list(OUR_WAITS) + list(QT_WAITS) + list(MEMBER_WAITS))
                  + r"|QTRY_\w+)\s*\(")
SPY = re.compile(r"\bQSignalSpy\s+(\w+)\s*[({]")
EXPECTED_TO_FAIL = re.compile(r"\b(EXPECT_FALSE|ASSERT_FALSE)\s*\(")
PATIENCE = re.compile(r"\bpatience(_ms)?\b")
DURATION = re.compile(r"chrono::|patience|^\d|^-\d|\w(ms|Ms|_s)\b|^\d+(ms|s)$")
NO_WAIT = re.compile(r"^(0|std::chrono::\w+\(0\)|0ms)$")

TOKENS = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)

SKIPPED = {"tests/fuzz", "tests/layers"}
# The few short bounds that are neither a wait for what must happen nor one
# meant to time out, each with its reason.
ALLOWED_CALLS = {
    ("tests/tools/linbox_cable.cpp", "event_.wait(1000)"):
        "the peer's receive loop wakes each second to see whether the daemon is gone",
    ("tests/interfaces/cable_tool_support.h", "process_.waitForReadyRead(50)"):
        "one look at the cable tool's output, read by tests that poll through eventually",
    ("tests/driver/vrbus_wakeup_test.cpp", "r->event.wait(kStallMs)"):
        "what is measured: a reader that slept its whole bound with frames queued was not told of them",
    ("tests/core/signal_if_test_support.h", "m_changed.wait_for(lock, bound, [this] { return m_open; })"):
        "a gate's wait_for hands on its caller's bound, and the callers' bounds are judged",
    ("tests/replay/replay_file_test.cpp", "while (std::chrono::steady_clock::now() < end)"):
        "receive_for collects what the bus carries over a given time: the tests' quiet period",
}

# A poll of the test's own: a loop that pauses (a sleep, Qt's qWait, an
# event round) and ends at a time or after a count while it waits for
# something (its count beside a condition, or a return or break inside).
LOOP = re.compile(r"\b(for|while)\s*\(")
PAUSE = re.compile(r"\b(sleep_for|usleep|msleep|qWait|processEvents)\s*\(")
TIME_LIMIT = re.compile(r"steady_clock|deadline|hasExpired|\bend\b|\blimit\b")
COUNT_LIMIT = re.compile(r"\b\d{2,}\b")
HELPER = "tests/common/eventually.h"


def strip_comments_and_strings(text):
    """The code with comments blanked and strings emptied, each place where it was."""
    def blank(match):
        token = match.group(0)
        if token.startswith("/"):
            return re.sub(r"[^\n]", " ", token)
        return token[0] + " " * (len(token) - 2) + token[-1]
    return TOKENS.sub(blank, text)


def argument_spans(code, open_paren):
    """Where each top-level argument of the call whose '(' is at open_paren lies, and where the call ends."""
    depth, start, spans = 0, open_paren + 1, []
    for i in range(open_paren, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                if code[start:i].strip() or spans:
                    spans.append((start, i))
                return spans, i
        elif c == "," and depth == 1:
            spans.append((start, i))
            start = i + 1
    return spans, len(code)


def arguments(code, open_paren):
    spans, end = argument_spans(code, open_paren)
    return [code[a:b].strip() for a, b in spans], end


def spans_expected_to_fail(code):
    spans = []
    for match in EXPECTED_TO_FAIL.finditer(code):
        _, end = arguments(code, match.end() - 1)
        spans.append((match.end(), end))
    return spans


def allowed(relative, code, start, end):
    """Whether the code from start to end is one of the allowed calls of that file."""
    here = re.sub(r"\s+", "", code[code.rfind("\n", 0, start) + 1:end])
    return any(relative == file and re.sub(r"\s+", "", snippet) in here for file, snippet in ALLOWED_CALLS)


def polls_off_the_road(code, relative):
    found = []
    for match in LOOP.finditer(code):
        header, close = arguments(code, match.end() - 1)
        after = close + 1 + len(code[close + 1:]) - len(code[close + 1:].lstrip())
        if code.startswith("{", after):
            body = code[after:arguments(code, after)[1]]
        else:
            body = code[after:code.find(";", after) + 1]
        condition = ";".join(header)
        if not PAUSE.search(body):
            continue
        counted = COUNT_LIMIT.search(condition) and ("&&" in condition or re.search(r"\b(return|break)\b", body))
        if not (TIME_LIMIT.search(condition) or counted):
            continue
        # The lines before the loop where its end is set.
        before = "\n".join(code[:match.start()].split("\n")[-4:])
        if PATIENCE.search(before + condition) or allowed(relative, code, match.start(), close + 1):
            continue
        found.append((code.count("\n", 0, match.start()) + 1,
                      "a poll of its own with a bound of its own: wait through vyr_test::eventually"))
    return found


def waits_off_the_road(text, relative="sample.cpp"):
    """(line, message) for each wait off the road in the source of a test."""
    code = strip_comments_and_strings(text)
    spies = set(SPY.findall(code))
    expected_to_fail = spans_expected_to_fail(code)
    found = polls_off_the_road(code, relative)
    for match in CALL.finditer(code):
        accessor, name = match.group(1), match.group(2)
        open_paren = match.end() - 1
        # Not a call but the definition of a function of that name.
        if re.search(r"\b(bool|void|auto|inline)\s+(\w+::)?$", code[:match.start()].rstrip()[-40:] + " "):
            if not accessor:
                continue
        args, close = arguments(code, open_paren)
        line = code.count("\n", 0, match.start()) + 1
        if allowed(relative, code, match.start(), close + 1):
            continue
        if name.startswith("QTRY_"):
            if not name.endswith("_WITH_TIMEOUT"):
                found.append((line, f"{name} waits 5 s: use {name}_WITH_TIMEOUT with vyr_test::patience_ms"))
            elif not PATIENCE.search(args[-1] if args else ""):
                found.append((line, f"{name} has a bound of its own: give it vyr_test::patience_ms"))
            continue
        if name in MEMBER_WAITS:
            if accessor not in (".", "->"):
                continue  # a helper of the test's own: the waits inside it are judged
            receiver = re.search(r"(\w+)\s*(\.|->)\s*$", code[:match.start() + len(match.group(1))])
            if name == "wait" and receiver and receiver.group(1) in spies:
                place = 0
            elif len(args) == 1 and DURATION.search(args[0]):
                place = 0  # a future's, an event's wait
            elif name == "wait_for" and len(args) >= 2 and re.fullmatch(r"\w+", args[0]) and (
                    DURATION.search(args[1]) or len(args) == 3):
                place = 1  # a condition variable's
            else:
                continue  # a wait with no bound, or a helper of the test's own
            default_is_patience = False
        elif name in OUR_WAITS:
            if accessor == "." and name == "wait_until" and args and not args[0].lstrip().startswith("["):
                if len(args) < 2 or not DURATION.search(args[1]):
                    continue
                place, default_is_patience = 1, False  # a condition variable's wait_until(lock, deadline)
            else:
                place, default_is_patience = OUR_WAITS[name], True
        else:
            place, default_is_patience = QT_WAITS[name], False
        bound = args[place] if len(args) > place else None
        if bound is not None and NO_WAIT.match(bound):
            continue
        meant_to_time_out = any(start <= match.start() < end for start, end in expected_to_fail)
        if meant_to_time_out:
            if bound is None and default_is_patience or bound is not None and PATIENCE.search(bound):
                found.append((line, f"{name} is expected to time out: with patience it would wait "
                                    f"two minutes, give it a short bound of its own"))
            elif bound is None:
                found.append((line, f"{name} is expected to time out: give it its short bound in the call"))
            continue
        if bound is None:
            if not default_is_patience:
                found.append((line, f"{name} without a bound waits Qt's default: give it vyr_test::patience_ms"))
        elif not PATIENCE.search(bound):
            found.append((line, f"{name} has a bound of its own ({bound}): wait for what must happen with "
                                f"vyr_test::patience, put a wait meant to time out in EXPECT_FALSE, "
                                f"or let a quiet period pass with vyr_test::for_a_while(ms)"))
    return found


def main(root):
    errors = []
    tests = os.path.join(root, "tests")
    for directory, subdirs, files in os.walk(tests):
        relative_dir = os.path.relpath(directory, root)
        if any(relative_dir == s or relative_dir.startswith(s + os.sep) for s in SKIPPED):
            subdirs[:] = []
            continue
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            relative = os.path.normpath(os.path.join(relative_dir, name))
            if relative == HELPER:
                continue
            with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as source:
                text = source.read()
            for line, message in waits_off_the_road(text, relative):
                errors.append(f"{relative}:{line}: {message}")
    for error in errors:
        print(error)
    return 1 if errors else 0


def self_test():
    # Each kind of wait off the road is found, and what is on it is not.
    samples = {
        "shell.wait_until([&] { return done; }, 10000);": 1,
        "shell.wait_until([&] { return done; });": 0,
        "EXPECT_TRUE(shell.wait_until([&] { return done; }, vyr_test::patience));": 0,
        "EXPECT_FALSE(shell.wait_until([&] { return done; }, 300));": 0,
        "EXPECT_FALSE(shell.wait_until([&] { return done; }));": 1,
        "ASSERT_TRUE(vyr_test::eventually([&] { return n == 2; }, std::chrono::seconds(5)));": 1,
        "ASSERT_TRUE(vyr_test::eventually([&] { return n == 2; }));": 0,
        "EXPECT_TRUE(eventually_delivering_events([&] { return n == 2; }, 2000ms));": 1,
        "EXPECT_FALSE(vyr_test::eventually([&] { return n == 2; }, std::chrono::milliseconds(200)));": 0,
        "ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));": 1,
        "ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));": 1,
        "ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, vyr_test::patience_ms));": 0,
        "ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));": 1,
        "QSignalSpy spy(&o, &O::done); ASSERT_TRUE(spy.wait());": 1,
        "QSignalSpy spy(&o, &O::done); ASSERT_TRUE(spy.wait(2000));": 1,
        "QSignalSpy spy(&o, &O::done); ASSERT_TRUE(spy.wait(vyr_test::patience_ms));": 0,
        "QSignalSpy spy(&o, &O::done); EXPECT_FALSE(spy.wait(200));": 0,
        "QSignalSpy spy(&o, &O::done); EXPECT_FALSE(spy.wait(vyr_test::patience_ms));": 1,
        "QSignalSpy spy(&o, &O::done); EXPECT_FALSE(spy.wait());": 1,
        "vyr_test::for_a_while(200);": 0,
        "shell.wait_until([] { return false; }, 200);": 1,
        "if (!p.waitForFinished(0)) p.kill();": 0,
        "ASSERT_TRUE(event.wait(1000));": 1,
        "ASSERT_TRUE(event.wait(vyr_test::patience_ms));": 0,
        "ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);": 1,
        "ASSERT_TRUE(recorder.wait_for(\"open\", 2));": 0,
        "thread.wait(); cv.wait(lock, [&] { return ready; });": 0,
        "QTRY_COMPARE(spy.count(), 1);": 1,
        "QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, vyr_test::patience_ms);": 0,
        "QTRY_VERIFY_WITH_TIMEOUT(label->isHidden(), 1000);": 1,
        "ASSERT_TRUE(process.waitForFinished(10000));": 1,
        "ASSERT_TRUE(process.waitForFinished());": 1,
        "ASSERT_TRUE(process.waitForStarted(vyr_test::patience_ms));": 0,
        "process->waitForReadyRead(5000);": 1,
        "ASSERT_TRUE(socket.waitForConnected(5000));": 1,
        "if (!p.waitForFinished(500)) p.kill();": 1,
        "EXPECT_FALSE(p.waitForFinished(300));": 0,
        "ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return ready; }));": 1,
        "ASSERT_TRUE(cv.wait_for(lock, vyr_test::patience, [&] { return ready; }));": 0,
        "return cv.wait_for(lock, bound, [&] { return ready; });": 1,
        "static bool wait_for(const std::function<bool()> &c, int ms) { return true; }": 0,
        "bool wait_for(int n) { return vyr_test::eventually([&] { return seen >= n; }, 5s); }": 1,
        "// shell.wait_until([&] { return done; }, 10000); in a comment": 0,
        "for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));": 1,
        "QDeadlineTimer deadline(30000);\nwhile (!ready() && !deadline.hasExpired())\n    QThread::msleep(1);": 1,
        "for (int i = 0; i < 500; ++i) {\n    if (count() >= n) return true;\n    usleep(10000);\n}": 1,
        "const auto end = std::chrono::steady_clock::now() + vyr_test::patience;\n"
        "while (!ready() && std::chrono::steady_clock::now() < end)\n    std::this_thread::sleep_for(1ms);": 0,
        "for (int i = 0; i < 20; ++i) {\n    send();\n    std::this_thread::sleep_for(1ms);\n}": 0,
        'log("spy.wait(100) in a string");': 0,
    }
    failed = [(s, n, len(waits_off_the_road(s))) for s, n in samples.items() if len(waits_off_the_road(s)) != n]
    for sample, wanted, got in failed:
        print(f"self-test: wrongly judged ({got} found, {wanted} wanted): {sample}")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--self-test":
        sys.exit(self_test())
    sys.exit(main(sys.argv[1]))
