/* The floor of every whole-process time: a process that starts and exits. */
int main(void) { return 0; }
