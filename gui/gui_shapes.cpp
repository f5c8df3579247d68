// Filled in by the drawing work.
