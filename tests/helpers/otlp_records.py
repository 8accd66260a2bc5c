#!/usr/bin/env python3
"""Reads chronicle-view --output=otlp on standard input and checks each LogsData line against the
OTLP JSON shape, field by field, with Python's json (an assertion fails at the first difference).
Prints one line per record, its time as a stamp, its attributes' keys and values and its body,
then "COUNT records".
"""
import json, sys, datetime
count = 0
for line in sys.stdin:
    data = json.loads(line)
    assert list(data) == ["resourceLogs"], data
    [rl] = data["resourceLogs"]
    assert rl["resource"] == {}, rl
    [sl] = rl["scopeLogs"]
    assert sl["scope"] == {"name": "chronicle-view"}, sl
    for r in sl["logRecords"]:
        assert set(r) == {"timeUnixNano", "observedTimeUnixNano", "body", "attributes"}, r
        assert isinstance(r["timeUnixNano"], str) and r["timeUnixNano"].isdigit(), r
        assert r["observedTimeUnixNano"] == r["timeUnixNano"], r
        words = []
        for a in r["attributes"]:
            assert set(a) == {"key", "value"} and list(a["value"]) in (["stringValue"], ["intValue"]), a
            [value] = a["value"].values()
            assert isinstance(value, str), a
            words += [a["key"], value]
        t = int(r["timeUnixNano"])
        when = datetime.datetime.fromtimestamp(t // 10**9, datetime.timezone.utc)
        print(" ".join([when.strftime("%Y/%m/%d %H:%M:%S") + ".%09d" % (t % 10**9)] + words +
                       [r["body"]["stringValue"]]))
        count += 1
print(count, "records")
