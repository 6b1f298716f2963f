#include "app/program_flow.h"

int main() { orvane::run_orvane(); }
