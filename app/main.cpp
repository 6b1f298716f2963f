#include "app/platform.h"
#include "app/program_flow.h"

int main(int argc, char** argv) { orvane::run_orvane(orvane::read_arguments(argc, argv)); }
