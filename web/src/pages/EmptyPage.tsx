import { PageHeader } from '../frame/controls';

// Stands in for a page whose screens are not built yet.
export function EmptyPage({ title }: { title: string }) {
  return <PageHeader title={title} />;
}
