// Placeholder entry until the host machine lands.
int main() { return 0; }
