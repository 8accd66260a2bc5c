#!/usr/bin/python3
"""Parses each line of standard input as an OTLP LogsData in the protocol's JSON encoding with
protobuf's strict json_format: an unknown field, a value of the wrong type or a malformed number
is an error. The messages are those of the OTLP logs protocol (opentelemetry.proto.logs.v1 and
the common and resource messages it uses), built here from their field lists, so that no .proto
file or compiler is needed. Prints one line per record: its time, observed time, severity number
and attribute keys; exits 1 at the first line that does not parse, 77 without python3-protobuf.
"""
import sys

try:
    from google.protobuf import descriptor_pb2, descriptor_pool, json_format, message_factory
except ImportError:
    print("python3-protobuf is not installed", file=sys.stderr)
    sys.exit(77)

F = descriptor_pb2.FieldDescriptorProto
OPTIONAL, REPEATED = F.LABEL_OPTIONAL, F.LABEL_REPEATED


def message(file, name, fields, oneof=None):
    m = file.message_type.add(name=name)
    if oneof:
        m.oneof_decl.add(name=oneof)
    for number, field_name, json_name, kind, label, type_name, in_oneof in fields:
        f = m.field.add(name=field_name, number=number, json_name=json_name, type=kind, label=label)
        if type_name:
            f.type_name = type_name
        if in_oneof:
            f.oneof_index = 0


def field(number, name, json_name, kind, label=OPTIONAL, type_name=None, in_oneof=False):
    return (number, name, json_name, kind, label, type_name, in_oneof)


def build_pool():
    pool = descriptor_pool.DescriptorPool()
    common = descriptor_pb2.FileDescriptorProto(name="common.proto", package="otlp.common", syntax="proto3")
    message(common, "AnyValue", [
        field(1, "string_value", "stringValue", F.TYPE_STRING, in_oneof=True),
        field(2, "bool_value", "boolValue", F.TYPE_BOOL, in_oneof=True),
        field(3, "int_value", "intValue", F.TYPE_INT64, in_oneof=True),
        field(4, "double_value", "doubleValue", F.TYPE_DOUBLE, in_oneof=True),
        field(5, "array_value", "arrayValue", F.TYPE_MESSAGE, type_name=".otlp.common.ArrayValue", in_oneof=True),
        field(6, "kvlist_value", "kvlistValue", F.TYPE_MESSAGE, type_name=".otlp.common.KeyValueList", in_oneof=True),
        field(7, "bytes_value", "bytesValue", F.TYPE_BYTES, in_oneof=True),
    ], oneof="value")
    message(common, "ArrayValue", [field(1, "values", "values", F.TYPE_MESSAGE, REPEATED, ".otlp.common.AnyValue")])
    message(common, "KeyValueList", [field(1, "values", "values", F.TYPE_MESSAGE, REPEATED, ".otlp.common.KeyValue")])
    message(common, "KeyValue", [
        field(1, "key", "key", F.TYPE_STRING),
        field(2, "value", "value", F.TYPE_MESSAGE, type_name=".otlp.common.AnyValue"),
    ])
    message(common, "InstrumentationScope", [
        field(1, "name", "name", F.TYPE_STRING),
        field(2, "version", "version", F.TYPE_STRING),
        field(3, "attributes", "attributes", F.TYPE_MESSAGE, REPEATED, ".otlp.common.KeyValue"),
        field(4, "dropped_attributes_count", "droppedAttributesCount", F.TYPE_UINT32),
    ])
    message(common, "Resource", [
        field(1, "attributes", "attributes", F.TYPE_MESSAGE, REPEATED, ".otlp.common.KeyValue"),
        field(2, "dropped_attributes_count", "droppedAttributesCount", F.TYPE_UINT32),
    ])
    pool.Add(common)
    logs = descriptor_pb2.FileDescriptorProto(name="logs.proto", package="otlp.logs", syntax="proto3",
                                              dependency=["common.proto"])
    severity = logs.enum_type.add(name="SeverityNumber")
    for number, name in [(0, "UNSPECIFIED")] + [(n, "N%d" % n) for n in range(1, 25)]:
        severity.value.add(name="SEVERITY_NUMBER_" + name, number=number)
    message(logs, "LogsData", [field(1, "resource_logs", "resourceLogs", F.TYPE_MESSAGE, REPEATED, ".otlp.logs.ResourceLogs")])
    message(logs, "ResourceLogs", [
        field(1, "resource", "resource", F.TYPE_MESSAGE, type_name=".otlp.common.Resource"),
        field(2, "scope_logs", "scopeLogs", F.TYPE_MESSAGE, REPEATED, ".otlp.logs.ScopeLogs"),
        field(3, "schema_url", "schemaUrl", F.TYPE_STRING),
    ])
    message(logs, "ScopeLogs", [
        field(1, "scope", "scope", F.TYPE_MESSAGE, type_name=".otlp.common.InstrumentationScope"),
        field(2, "log_records", "logRecords", F.TYPE_MESSAGE, REPEATED, ".otlp.logs.LogRecord"),
        field(3, "schema_url", "schemaUrl", F.TYPE_STRING),
    ])
    message(logs, "LogRecord", [
        field(1, "time_unix_nano", "timeUnixNano", F.TYPE_FIXED64),
        field(11, "observed_time_unix_nano", "observedTimeUnixNano", F.TYPE_FIXED64),
        field(2, "severity_number", "severityNumber", F.TYPE_ENUM, type_name=".otlp.logs.SeverityNumber"),
        field(3, "severity_text", "severityText", F.TYPE_STRING),
        field(5, "body", "body", F.TYPE_MESSAGE, type_name=".otlp.common.AnyValue"),
        field(6, "attributes", "attributes", F.TYPE_MESSAGE, REPEATED, ".otlp.common.KeyValue"),
        field(7, "dropped_attributes_count", "droppedAttributesCount", F.TYPE_UINT32),
        field(8, "flags", "flags", F.TYPE_FIXED32),
        field(9, "trace_id", "traceId", F.TYPE_BYTES),
        field(10, "span_id", "spanId", F.TYPE_BYTES),
        field(12, "event_name", "eventName", F.TYPE_STRING),
    ])
    pool.Add(logs)
    return pool


def main():
    pool = build_pool()
    descriptor = pool.FindMessageTypeByName("otlp.logs.LogsData")
    if hasattr(message_factory, "GetMessageClass"):
        logs_data = message_factory.GetMessageClass(descriptor)
    else:
        logs_data = message_factory.MessageFactory(pool).GetPrototype(descriptor)
    for number, line in enumerate(sys.stdin, 1):
        data = logs_data()
        try:
            json_format.Parse(line, data, ignore_unknown_fields=False)
        except json_format.ParseError as e:
            print("line %d: %s" % (number, e))
            return 1
        for rl in data.resource_logs:
            for sl in rl.scope_logs:
                for r in sl.log_records:
                    print(r.time_unix_nano, r.observed_time_unix_nano, r.severity_number,
                          ",".join(a.key for a in r.attributes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
