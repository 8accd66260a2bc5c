"""The parts of scripts/bench.py: the one rule and its tables (measure), the workload files
(workloads), and one module per tool family measured (stamping, view, page, diff)."""
