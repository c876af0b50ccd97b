// The program the tests' precompiled header is built with (see vel_precompiled_headers).
int main() { return 0; }
