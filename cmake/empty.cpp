// Compiled into a subsystem library whose folder has no source yet.
