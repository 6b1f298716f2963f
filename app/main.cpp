#include "app/program_flow.h"

int main() { run_orvane(); }
