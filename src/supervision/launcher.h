// The process the user starts: it checks the command line, decodes the
// policy, forks the supervisor and turns the child's wait status into its
// own exit status.
#pragma once

// Everything `main` does; returns the launcher's exit status.
int launcher_main(int argc, char **argv);

// Sends `sig` to the child, through its pidfd when there is one, else kill.
// Installed for SIGTERM, SIGINT and SIGHUP, and called directly for SIGKILL.
void forward_signal(int sig);

// Waits for the supervisor after the status pipe failed: its non-zero exit
// code when it exited with one, else `fallback`.
int supervisor_exit(int supervisor_pid, int fallback);

// Maps a wait status to the launcher's exit status.
int exit_status_of(int wait_status);
