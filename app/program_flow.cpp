// Placeholder until the program flow lands.
int run_orvane() { return 0; }
