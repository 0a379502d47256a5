// A program that carries a version record (set by the build); it does nothing.
int main() { return 0; }
