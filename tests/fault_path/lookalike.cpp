// A namespace whose name begins as one of the product's does.
namespace consoles {
void write();
}

void probe_lookalike() { consoles::write(); }
