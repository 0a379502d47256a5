// A program whose version record has only a low file-version part.
int main() { return 0; }
