// Does nothing and exits with status 0, whatever its arguments.
int main() {}
