# Reads the JUnit files that ctest writes (--output-junit) and prints one
# line: how many tests ran, passed and failed, how many were skipped and why.
# A test found in a later file replaces its result from an earlier one (the
# run under root after the run as the user). With -v list=1 it prints
# instead the names of the skipped tests whose reason contains the variable
# `reason`, one a line, for running them again. Its status is 1 when a test
# failed.

function attribute(line, key,    rest) {
    if (!match(line, " " key "=\"[^\"]*\""))
        return ""
    rest = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
    return unescaped(rest)
}

function unescaped(text) {
    gsub(/&lt;/, "<", text)
    gsub(/&gt;/, ">", text)
    gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'", text)
    gsub(/&amp;/, "\\&", text)
    return text
}

/<testcase / {
    name = attribute($0, "name")
    status = attribute($0, "status")
    skipMessage = ""
    why = ""
    wantReason = 0
    next
}
/<skipped / { skipMessage = attribute($0, "message"); next }
# Google Test prints "file:line: Skipped" and then the test's own words.
wantReason {
    if ($0 !~ /^\[  SKIPPED \]/)
        why = unescaped($0)
    wantReason = 0
    next
}
/: Skipped$/ { wantReason = 1; next }
/<\/testcase>/ {
    if (!(name in result))
        order[++count] = name
    if (status == "run")
        result[name] = "passed"
    else if (status == "notrun" && skipMessage ~ /^SKIP_/)
        result[name] = "skipped"
    else if (status == "disabled")
        result[name] = "disabled"
    else
        result[name] = "failed"
    reasonOf[name] = why == "" ? "no reason given" : why
}

END {
    for (i = 1; i <= count; ++i) {
        name = order[i]
        outcome = result[name]
        if (list) {
            if (outcome == "skipped" && index(reasonOf[name], reason))
                print name
            continue
        }
        ++tally[outcome]
        if (outcome == "skipped") {
            if (!(reasonOf[name] in skippedFor))
                reasons[++reasonCount] = reasonOf[name]
            ++skippedFor[reasonOf[name]]
        }
    }
    if (list)
        exit 0
    ran = tally["passed"] + tally["failed"]
    line = sprintf("tests: %d ran, %d passed, %d failed, %d skipped", ran, tally["passed"], tally["failed"],
                   tally["skipped"])
    if (tally["disabled"])
        line = line sprintf(", %d disabled", tally["disabled"])
    for (i = 1; i <= reasonCount; ++i)
        line = line sprintf("%s%d %s", i == 1 ? " (" : "; ", skippedFor[reasons[i]], reasons[i])
    print line (reasonCount ? ")" : "")
    exit tally["failed"] > 0
}
